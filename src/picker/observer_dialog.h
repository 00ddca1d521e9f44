#pragma once
// Settings > Observer details: the observer's lasting details for the forms (who, where,
// with what, the time source), shown over the open image's header values and kept in the
// one settings file beside the cameras' clock calibrations.

#include <QDialog>
#include <vector>

#include "trail/trail.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace lumentrace::picker {

class ObserverDialog : public QDialog {
    Q_OBJECT
public:
    // header: the open image's cards, whose details show where the settings keep none.
    explicit ObserverDialog(const std::vector<trail::HeaderCard>& header, QWidget* parent = nullptr);

    // Reads every field as the observer file would and writes the settings file, keeping
    // its cameras; false, with the message shown, when a field does not read or the file
    // cannot be written (nothing is written then).
    bool Keep();

private:
    struct Field {
        const char* key;  // the observer file's key
        QLineEdit* edit;
    };
    std::vector<Field> fields_;
    QComboBox* timeSource_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace lumentrace::picker
