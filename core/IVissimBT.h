// The operator panel as the core sees it. The core defines what it needs of the panel; the panel
// implements it and reaches the core directly, so that the dependency points one way.
#pragma once

#include <cstdint>
#include <string>

class IStartProgress;

class IVissimBT {
  public:
    virtual ~IVissimBT() = default;

    // Opens the start window (shown or not), which the panel owns until start-up is over. What
    // start-up steps show goes to the answer, which stays valid as long as the panel and shows
    // nothing once the start window is gone.
    virtual IStartProgress& OpenStartWindow(bool AShow) = 0;
    // (Re)starts the start-up timer; when it fires the start window goes and the panel shows.
    virtual void StartFlashTimer(int AIntervalMs) = 0;

    // A controller of the list, by number (for the controller selection).
    virtual void AddSC(uint32_t ASC_No) = 0;
    // Rebuilds the wish controls for the controller shown.
    virtual void VissimSC2BT(bool AChangeAlways) = 0;
    // A controller has been initialized: its programs and modifications are known now.
    virtual void SCInitialized(uint32_t ASC_No) = 0;
    // The controller shown; 0 for all of them.
    virtual uint32_t BT_SC_No() const = 0;
    // Status bar of the controller shown.
    virtual void SetSimTime(double ASimTime) = 0;
    virtual void SetTx(double ATx) = 0;
    virtual void SetVA_OeV_IV_Ko_BA(int AEinAus, int AVA, int AOeV, int AIV, int AKo, int ABA) = 0;
    virtual void SetSzp(const std::string& ASzp) = 0;

    // One protocol line.
    virtual void AddProt(const std::string& AMessage) = 0;

    // The panel settings string out of and into the window.
    virtual std::string GetSettings() = 0;
    virtual void SetSettings(const std::string& AValue) = 0;
    // The option "VELX Server beim Beenden stoppen".
    virtual bool IsVELXServerExit() const = 0;
    // The option "Fehler in VISSIM protokollieren".
    virtual bool IsShowErrorInVissim() const = 0;
    // Shows whether error lines still open the error dialog ("Keine weiteren Fehler anzeigen").
    virtual void SetShowError(bool AShowError) = 0;

    // The error dialog is brought up between these two.
    virtual void SetNormalFormStyle() = 0;
    virtual void RecoverFormStyle() = 0;

    // The simulation ends: closing the window really closes it (and saves the protocol).
    virtual void SetIsCleanup(bool AValue) = 0;
    virtual void Close() = 0;
};
