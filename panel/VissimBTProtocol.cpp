// The operator panel: the protocol list, its spool file, saving it and the protocol window.
#include "VissimBT.h"
#include "VissimBTShared.h"

#include "platform/FileReplace.h"
#include "platform/MessageBox.h"
#include "support/QtApp.h"
#include "support/Translate.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <ostream>

using namespace panel_detail;

namespace {

constexpr int kProtokollItemHeight = 16;

// The level word of a protocol line: from character 25 up to the first ":" after it (empty
// without one). The 23-character time stamp and a blank come before it.
QString LevelWord(const QString& ALine) {
    constexpr int start = 24;
    if (ALine.size() <= start) return {};
    const int colon = ALine.indexOf(QLatin1Char(':'), start);
    return colon < 0 ? QString() : ALine.mid(start, colon - start);
}

// Protocol lines in one row each, errors red and warnings blue. The row width is the widest
// line so far, which gives the list its horizontal scroll range.
class TProtokollDelegate final : public QStyledItemDelegate {
  public:
    explicit TProtokollDelegate(TFrmVissimBT* APanel)
        : QStyledItemDelegate(APanel), FPanel(APanel), FError(support::QTr("Fehler")),
          FWarning(support::QTr("Warnung")) {}

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override {
        try {
            const QString line = AIndex.data(Qt::DisplayRole).toString();
            const bool selected = AOption.state.testFlag(QStyle::State_Selected);
            const QPalette& palette = AOption.palette;
            QColor color;
            if (selected) {
                color = palette.color(QPalette::HighlightedText);
            } else {
                const QString word = LevelWord(line);
                if (word.compare(FError, Qt::CaseInsensitive) == 0)
                    color = QColor(255, 0, 0);
                else if (word.compare(FWarning, Qt::CaseInsensitive) == 0)
                    color = QColor(0, 0, 255);
                else
                    color = palette.color(QPalette::Text);
            }
            APainter->save();
            APainter->fillRect(AOption.rect,
                               palette.brush(selected ? QPalette::Highlight : QPalette::Base));
            APainter->setPen(color);
            APainter->setFont(AOption.font);
            APainter->drawText(AOption.rect.adjusted(2, 0, 0, 0),
                               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            APainter->restore();
        } catch (...) {
            // A line that cannot be drawn stays blank; the run goes on.
        }
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int width = FPanel->ProtokollScrollWidth();
        return {width > 0 ? width + 15 : 0, kProtokollItemHeight};
    }

  private:
    TFrmVissimBT* FPanel;
    QString FError;
    QString FWarning;
};

} // namespace

QStyledItemDelegate* panel_detail::NewProtokollDelegate(TFrmVissimBT* APanel) {
    return new TProtokollDelegate(APanel);
}

// ---- Protocol --------------------------------------------------------------------------------

void TFrmVissimBT::AddProt(const std::string& AMessage) {
    const QString line = QString::fromStdString(AMessage);
    // Every line goes to the spool file, which the saved protocol is made of; the window keeps
    // the most recent lines only, so that a run of any length needs bounded memory.
    if (!FProtokollSpoolFailed) {
        if (!FProtokollSpool) {
            auto spool = std::make_unique<QTemporaryFile>(
                QDir::tempPath() + QStringLiteral("/velx_protokoll_XXXXXX.txt"));
            if (spool->open()) FProtokollSpool = std::move(spool);
        }
        QByteArray bytes = AMessage.c_str();
        bytes += '\n';
        // Its end, without the flush that size() would make for every line.
        const qint64 size = FProtokollSpool ? FProtokollSpool->pos() : 0;
        if (!FProtokollSpool || FProtokollSpool->write(bytes) != bytes.size()) {
            // From here on the window keeps every line: without the spool it is the protocol.
            if (FProtokollSpool) FProtokollSpool->resize(size);
            FProtokollSpoolFailed = true;
            FFirstUnspooledRow = lbProtokoll->count();
        }
    }
    lbProtokoll->addItem(line);
    if (!FProtokollSpoolFailed &&
        lbProtokoll->count() > FMaxProtokollLines + FMaxProtokollLines / 10) {
        const int drop = lbProtokoll->count() - FMaxProtokollLines;
        for (int i = 0; i < drop; ++i)
            std::unique_ptr<QListWidgetItem>(lbProtokoll->takeItem(0)).reset();
    }
    const int width = QFontMetrics(lbProtokoll->font()).horizontalAdvance(line);
    if (width > lbProtokollScrollWidth) {
        lbProtokollScrollWidth = width;
        // The rows take their width from the widest line; lay them out again.
        lbProtokoll->doItemsLayout();
    }
}

void TFrmVissimBT::SetMaxProtokollLines(int ALines) {
    FMaxProtokollLines = std::max(1, ALines);
}

void TFrmVissimBT::ClearProt() {
    lbProtokoll->clear();
    if (FProtokollSpool) FProtokollSpool->resize(0);
    FFirstUnspooledRow = 0;
    lbProtokollScrollWidth = 0;
    lbProtokoll->doItemsLayout();
}

bool TFrmVissimBT::SaveProtokoll(const std::string& AFileName) const {
    if (AFileName.empty()) return false;
    try {
        // A reader sees the old protocol or the whole new one, never half of it.
        platform::FileReplacement file(AFileName);
        std::ostream& out = file.Out();
        if (FProtokollSpool) {
            if (!FProtokollSpool->flush() || !FProtokollSpool->seek(0)) return false;
            while (!FProtokollSpool->atEnd()) {
                const QByteArray chunk = FProtokollSpool->read(1 << 16);
                if (chunk.isEmpty()) return false;
                out.write(chunk.constData(), chunk.size());
                if (!file.Good()) return false;
            }
            if (!FProtokollSpool->seek(FProtokollSpool->size())) return false;
        }
        // The lines the spool does not hold.
        const int first = FProtokollSpoolFailed ? FFirstUnspooledRow : lbProtokoll->count();
        for (int i = first; i < lbProtokoll->count(); ++i) {
            const QByteArray line = lbProtokoll->item(i)->text().toUtf8();
            out.write(line.constData(), line.size());
            out.put('\n');
        }
        if (!file.Good()) return false;
        file.Commit();
        return true;
    } catch (const std::exception&) {
        return false; // the caller tells the user that the protocol was not saved
    }
}

std::unique_ptr<QFileDialog> TFrmVissimBT::CreateSaveDialog() {
    if (FSaveDialogFilter.isEmpty())
        FSaveDialogFilter = support::QTr("Textdateien (*.txt)|*.txt") + QLatin1Char('|') +
                            support::QTr("Alle Dateien (*.*)|*.*");
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setNameFilters(support::NameFilters(FSaveDialogFilter));
    dialog->setSizeGripEnabled(true);
    if (!FBTProps.FProtokollFileName.empty())
        dialog->selectFile(QString::fromStdString(FBTProps.FProtokollFileName));
    return dialog;
}

bool TFrmVissimBT::MiSpeichernClick() {
    if (!support::PersonCanAnswer()) {
        platform::WriteToStandardError(
            support::QTr("Das Protokoll konnte nicht gespeichert werden").toStdString(),
            support::QTr("Protokoll").toStdString());
        return false;
    }
    SetNormalFormStyle();
    const auto restoreStyle = qScopeGuard([this] { RecoverFormStyle(); });
    const QString currentDirectory = QDir::currentPath();
    std::unique_ptr<QFileDialog> dialog = CreateSaveDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    // The simulation's relative paths depend on the working directory.
    QDir::setCurrent(currentDirectory);
    const QString fileName = dialog->selectedFiles().first();
    if (!SaveProtokoll(fileName.toStdString())) {
        QMessageBox::critical(this, support::QTr("Fehler"),
                              QStringLiteral("Cannot create file \"%1\".").arg(fileName));
        return false;
    }
    FBTProps.FProtokollFileName = fileName.toStdString();
    return true;
}

std::unique_ptr<QDialog> TFrmVissimBT::CreateProtokollWindow(const QString& AText) {
    auto window = std::make_unique<QDialog>(support::WithApplication(nullptr));
    window->setWindowTitle(support::QTr("Protokoll"));
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(6, 6, 6, 6);
    auto* text = new QPlainTextEdit(AText, window.get());
    text->setObjectName("meText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(support::QTr("Close"), window.get());
    close->setObjectName("btnClose");
    close->setDefault(true);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::clicked, window.get(), &QDialog::accept);
    window->resize(500, 200);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->geometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

void TFrmVissimBT::lbProtokollDblClick() {
    try {
        const QListWidgetItem* item = lbProtokoll->currentItem();
        if (!item || !item->isSelected() || !support::PersonCanAnswer()) return;
        const bool stayOnTop = MiStayOnTop->isChecked();
        if (stayOnTop) MiStayOnTop->trigger();
        const auto restore = qScopeGuard([this, stayOnTop] {
            if (stayOnTop && !MiStayOnTop->isChecked()) MiStayOnTop->trigger();
        });
        CreateProtokollWindow(item->text())->exec();
    } catch (...) {
        // Only a convenience view; nothing to report.
    }
}
