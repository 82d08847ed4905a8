// The start window: product picture, product line with the core's version, one line of progress
// text, and the progress bar of the server start.
#pragma once

#include "support/StartProgress.h"

#include <QWidget>

class QLabel;
class QProgressBar;

class TFrmStart : public QWidget, public IStartProgress {
    Q_OBJECT
  public:
    explicit TFrmStart(QWidget* AOwner = nullptr, bool AShowAsSplash = true);

    // The core's version for the product line; empty when the build gave none.
    static std::string CoreVersion();
    bool ShowAsSplash() const { return FShowAsSplash; }

    // Sets the progress text and repaints at once; the other arguments have no effect.
    void SetProgress(const std::string& Msg, int Anteil, bool NurAnteilUpdate);

    // IStartProgress
    std::string StartLabel() const override;
    void SetProgress(const std::string& AText) override;
    void ShowProgressBar(int AMax, int APosition) override;
    void SetProgressPosition(int APosition) override;
    void HideProgressBar() override;
    void Repaint() override;

    QLabel* laBuild = nullptr;
    QLabel* laStart = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* laContact = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool FShowAsSplash;
};
