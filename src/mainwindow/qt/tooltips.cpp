#include "mainwindow/qt/tooltips.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "mainwindow/form1.h"
#include "mainwindow/qt/fit_note.h"
#include "mainwindow/qt/text.h"

namespace lumentrace::ui {

namespace {

// Pixels the pointer may move from where it came to rest before the plot's tooltip goes,
// so that it does not stand over the trail while the user aims a click.
constexpr int kPlotRest = 6;

} // namespace

QString ToolTipText(const std::string& text)
{
    const QString plain = FromCp1252(text);
    // A tooltip that looks like markup is shown as markup; a file name may look like it.
    return Qt::mightBeRichText(plain) ? Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal)
                                      : plain;
}

ToolTips::ToolTips(Form1& form, QObject* parent) : QObject(parent), form_(form) {}

void ToolTips::Attach(QWidget* widget, HelpTopic topic)
{
    topics_[widget] = topic;
    widget->installEventFilter(this);
    // The property too, for what accessibility tools read before any tooltip shows.
    widget->setToolTip(ToolTipText(HelpText(topic, HelpStateOf(form_))));
}

void ToolTips::AttachZoomBar(QWidget* bar)
{
    zoomBar_ = bar;
    Attach(bar, HelpTopic::ZoomLeftArrow);
}

bool ToolTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return false;
    const auto found = topics_.find(watched);
    if (found == topics_.end()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const auto* help = static_cast<QHelpEvent*>(event);

    HelpTopic topic = found->second;
    QRect area; // where the pointer may go while the tooltip stays; empty: the whole widget
    if (widget == zoomBar_) {
        // Only the bar's two ends show beside the filter button: its arrows.
        const int half = widget->width() / 2;
        const bool left = help->pos().x() < half;
        topic = left ? HelpTopic::ZoomLeftArrow : HelpTopic::ZoomRightArrow;
        area = left ? QRect(0, 0, half, widget->height())
                    : QRect(half, 0, widget->width() - half, widget->height());
    } else if (topic == HelpTopic::Plot) {
        area = QRect(help->pos() - QPoint(kPlotRest, kPlotRest),
                     QSize(2 * kPlotRest + 1, 2 * kPlotRest + 1));
    }

    QString text = ToolTipText(HelpText(topic, HelpStateOf(form_)));
    // The model fit saved beside the profile, where the observer looks at the profile.
    if ((topic == HelpTopic::Load || topic == HelpTopic::Plot) && !form_.NoProfile()) {
        if (const QString fit = FitNoteBeside(form_.ProfilePath); !fit.isEmpty())
            text = text.isEmpty() ? fit : text + "\n" + fit;
    }
    widget->setToolTip(text);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, widget, area);
    }
    return true;
}

void AttachToolTips(QWidget* window, Form1& form)
{
    auto* tips = new ToolTips(form, window);
    const std::pair<const char*, HelpTopic> controls[] = {
        {"EventDate", HelpTopic::EventDate},  {"Text1", HelpTopic::ExposureStart},
        {"Text2", HelpTopic::ExposureEnd},    {"Text3", HelpTopic::StartUncertainty},
        {"Text4", HelpTopic::EndUncertainty}, {"Load", HelpTopic::Load},
        {"Smooth", HelpTopic::Filter},        {"Back", HelpTopic::Back},
        {"Export", HelpTopic::Save},          {"HScroll1", HelpTopic::Pan},
        {"Picture1", HelpTopic::Plot},
    };
    for (const auto& [name, topic] : controls)
        if (auto* widget = window->findChild<QWidget*>(name)) tips->Attach(widget, topic);
    if (auto* zoomBar = window->findChild<QWidget*>("HScroll2")) tips->AttachZoomBar(zoomBar);
}

} // namespace lumentrace::ui
