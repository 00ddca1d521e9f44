#include "picker/desktop.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>

namespace lumentrace::picker {

void QtPickerDesktop::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QObject::tr("Lumentrace trail picker"), text);
}

bool QtPickerDesktop::Confirm(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, QObject::tr("Lumentrace trail picker"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString QtPickerDesktop::ChooseImage(QWidget* parent, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open FITS image"), folder,
                                        FitsNameFilter());
}

bool QtPickerDesktop::StartDetached(const QString& program, const QStringList& arguments,
                                    const QString& workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool HasFitsName(const QString& path)
{
    static const QRegularExpression fits(R"(\.(fits|fit|fts)(\.gz|\.fz)?$)",
                                         QRegularExpression::CaseInsensitiveOption);
    return fits.match(path).hasMatch();
}

QString FitsNameFilter()
{
    return QObject::tr("FITS images (*.fits *.fit *.fts *.fits.gz *.fit.gz *.fts.gz *.fits.fz "
                       "*.fit.fz *.fts.fz *.FITS *.FIT *.FTS);;All files (*)");
}

} // namespace lumentrace::picker
