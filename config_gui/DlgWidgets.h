// Small editors of the configuration dialogs: whole-number fields that may be empty, text fields
// with a button, and labels that react to a double click.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>

class QPushButton;
class QToolButton;

namespace config_gui {

// The bottom panel of a dialog: "OK" (the default button) and "Abbrechen" (rejects).
struct TOkCancelPanel {
    QWidget* panel;
    QPushButton* ok;
    QPushButton* cancel;
};
TOkCancelPanel MakeOkCancelPanel(QDialog* ADialog);

// A field for a whole number that may also be empty; an empty field has the value 0.
class TNumberEdit : public QLineEdit {
    Q_OBJECT
  public:
    TNumberEdit(int32_t AMinimum, int32_t AMaximum, QWidget* AParent);
    int32_t Value() const;
    void SetValue(int32_t AValue);
};

// A text field with a "..." button beside it; disabling the field disables the button too.
class TButtonEdit : public QWidget {
    Q_OBJECT
  public:
    explicit TButtonEdit(QWidget* AParent);
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }
    QString text() const;
    void setText(const QString& AText);

  signals:
    void ButtonClick();

  private:
    QLineEdit* FEdit;
    QToolButton* FButton;
};

// A caption that names a field: it carries a tag and reports double clicks.
class TTagLabel : public QLabel {
    Q_OBJECT
  public:
    TTagLabel(const QString& AText, int ATag, QWidget* AParent);
    int Tag() const { return FTag; }

  signals:
    void DoubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;

  private:
    int FTag;
};

} // namespace config_gui
