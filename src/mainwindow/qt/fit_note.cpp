#include "mainwindow/qt/fit_note.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <string>
#include <system_error>

namespace lumentrace::ui {

namespace {

// A fit file is a few kilobytes; anything far larger is not one, and is not read.
constexpr std::uintmax_t kLargestFitFile = 1 << 20; // bytes

QString Seconds(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// "D 03:00:14.022 UTC ± 0.013 s" from a time of the fit's JSON, or row ± sigma without times.
QString EdgeText(const char* code, const QJsonObject& time, const QJsonObject& edge)
{
    if (!time.isEmpty())
        return QString("%1 %2 UTC \u00b1 %3 s")
            .arg(code, time.value("utc").toString(), Seconds(time.value("sigma").toDouble(), 3));
    return QString("%1 row %2 \u00b1 %3")
        .arg(code, Seconds(edge.value("position").toDouble(), 2),
             Seconds(edge.value("sigma").toDouble(), 2));
}

} // namespace

QString FitNoteBeside(const std::filesystem::path& profile)
{
    if (profile.empty()) return {};
    std::filesystem::path fit = profile;
    fit.replace_filename(profile.stem().native() + std::filesystem::path("-fit.json").native());
    const QString name = QString::fromStdString(fit.filename().string());
    // Native paths throughout, so that a name in any bytes reaches the file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fit, error)) return {};
    const auto size = std::filesystem::file_size(fit, error);
    if (error || size > kLargestFitFile) return {};
    std::ifstream file(fit, std::ios::binary);
    if (!file) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    // One object, or lumentrace-fit --json's one a line, of which the first is this profile's.
    QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
    if (root.isEmpty())
        root = QJsonDocument::fromJson(QByteArray::fromStdString(bytes.substr(0, bytes.find('\n'))))
                   .object();
    if (root.isEmpty() || !root.value("ok").toBool()) return {};

    const QJsonObject event = root.value("event").toObject();
    if (!event.value("found").toBool())
        return QString("The fit beside this profile (%1) finds no significant event "
                       "(false-alarm probability %2).")
            .arg(name, QString::number(event.value("false_alarm_probability").toDouble(), 'g', 3));
    const QJsonObject edges = root.value("edges").toObject();
    const QJsonObject times = root.value("times").toObject();
    const QString d = EdgeText("D", times.value("disappearance").toObject(),
                               edges.value("disappearance").toObject());
    const QString r = EdgeText("R", times.value("reappearance").toObject(),
                               edges.value("reappearance").toObject());
    return QString("The fit beside this profile (%1): %2, %3 (1 sigma);\n"
                   "its times are the ones to submit.")
        .arg(name, d, r);
}

} // namespace lumentrace::ui
