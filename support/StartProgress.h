// What start-up steps show while the coupling starts: the start window implements it.
#pragma once

#include <string>

class IStartProgress {
  public:
    virtual ~IStartProgress() = default;
    // The current progress text.
    virtual std::string StartLabel() const = 0;
    // Shows a new progress text at once.
    virtual void SetProgress(const std::string& AText) = 0;
    virtual void ShowProgressBar(int AMax, int APosition) = 0;
    virtual void SetProgressPosition(int APosition) = 0;
    virtual void HideProgressBar() = 0;
    virtual void Repaint() = 0;
};
