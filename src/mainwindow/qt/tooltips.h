#pragma once
// The tooltips of the main window's inputs and buttons. Each is worked out from the logic's
// state when the pointer comes to rest, so that no handler has to remember to refresh one.

#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "mainwindow/control_help.h"

class QWidget;

namespace lumentrace::ui {

// A Windows-1252 help text as a tooltip shows it: plain text, also when it looks like markup.
QString ToolTipText(const std::string& text);

class ToolTips : public QObject {
    Q_OBJECT
public:
    ToolTips(Form1& form, QObject* parent);

    // The widget shows topic's text; the zoom bar shows the text of the arrow under the pointer.
    void Attach(QWidget* widget, HelpTopic topic);
    void AttachZoomBar(QWidget* bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Form1& form_;
    std::map<QObject*, HelpTopic> topics_;
    QWidget* zoomBar_ = nullptr;
};

// Gives every input and button of the main window (found by its control name) its tooltip.
void AttachToolTips(QWidget* window, Form1& form);

} // namespace lumentrace::ui
