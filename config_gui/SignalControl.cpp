#include "SignalControl.h"

#include "config_gui/DlgModal.h"
#include "config_gui/VissimDlg.h"
#include "config_gui/VissimDlgSgr.h"
#include "support/QtApp.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

namespace config_gui {
namespace {

#ifdef _WIN32
constexpr const char* kDelimiters = "\\/:";
#else
constexpr const char* kDelimiters = "/";
#endif

} // namespace

std::string DirectoryPart(const std::string& APath) {
    const std::size_t end = APath.find_last_of(kDelimiters);
    return end == std::string::npos ? std::string() : APath.substr(0, end + 1);
}

std::string FileNamePart(const std::string& APath) {
    const std::size_t end = APath.find_last_of(kDelimiters);
    return end == std::string::npos ? APath : APath.substr(end + 1);
}

std::string ServerExitText() {
    return support::Tr("VELX Server beenden");
}

} // namespace config_gui

using config_gui::ServerExitText;

// ---- TSignalControl ----------------------------------------------------------------------------

TSignalControl::TSignalControl(TSignalControlList* AOwner, uint32_t ASC_No) : FOwner(AOwner) {
    FSettings.FSCNr = ASC_No;
}

void TSignalControl::SetEditModus(bool AValue) {
    FEditable = AValue;
    for (int i = 0; i < FSgrs.Count(); ++i)
        FSgrs.GetSignalGroup(i)->SetEditModus(AValue);
}

void TSignalControl::SetDataFile1(const std::string& AValue) {
    FDataFile1 = AValue.empty() ? FInputFile + ".VELX" : AValue;
}

std::string TSignalControl::GetFullDataFile1() const {
    return support::TrimWithBackslash(FInputPath) + FDataFile1;
}

std::string TSignalControl::DataDirectory() const {
    return config_gui::DirectoryPart(GetFullDataFile1());
}

void TSignalControl::RevertSignalGroups() {
    FSgrs.Assign(&FOriSgrs);
}

void TSignalControl::CommitSignalGroups() {
    for (int i = 0; i < FSgrs.Count(); ++i)
        FSgrs.GetSignalGroup(i)->Commit();
    FOriSgrs.Assign(&FSgrs);
}

int32_t TSignalControl::GetSignalGroupsFromMavo(TSignalGroupList* ASgrs) {
    if (!ASgrs) return -1;
    std::unique_ptr<TMavoElementList> elements = FOwner->StgMavo().GetSgrsFromMavo(
        VELXServerIP(), VELXServerPort(), ZNr(), FNr(), RelKnoten());
    if (!elements) return -1;
    ASgrs->Clear();
    for (int i = elements->Count() - 1; i >= 0; --i) {
        const TMavoElement* element = elements->GetMavoElement(i);
        TSignalGroup* group =
            ASgrs->Add(std::make_unique<TSignalGroup>(ASgrs, element->Nr(), true));
        group->SetName(element->Name());
    }
    return ASgrs->Count();
}

bool TSignalControl::CheckSgrs() {
    bool result = true;
    TSignalGroupList server;
    TDMStgMavo& client = FOwner->StgMavo();
    const TServiceStart started =
        client.InitVELXService(VELXServerIP(), VELXServerPort(), JavaMaxHeapSize(), VELXServer(),
                               VELXServerMode(), true, DataDirectory());
    if (GetSignalGroupsFromMavo(&server) > 0) {
        bool differ = server.Count() != FSgrs.Count();
        for (int i = 0; !differ && i < server.Count(); ++i)
            differ = FSgrs.IndexBySG_No(server.GetSignalGroup(i)->Nr()) < 0;
        if (differ) {
            const QString question =
                support::QTr("Die Signalgruppen aus MAVO+ und VISSIM unterscheiden sich.") +
                QStringLiteral("\r\n") + support::QTr("Möchten Sie neu initialisieren?");
            if (config_gui::ConfirmBox(nullptr, question))
                FSgrs.Assign(&server);
            else
                result = false;
        }
    }
    if (started == TServiceStart::Started)
        client.ServerExit(VELXServerIP(), VELXServerPort(), ServerExitText());
    return result;
}

namespace {

// The Qt application the library made for a dialog goes with the dialog: the host may unload
// the library, or end, at any time afterwards, and an application left behind cannot be ended
// safely then.
struct TReleaseWindows {
    TReleaseWindows() = default;
    TReleaseWindows(const TReleaseWindows&) = delete;
    TReleaseWindows& operator=(const TReleaseWindows&) = delete;
    ~TReleaseWindows() {
        support::ProcessQtEvents();
        support::ReleaseQtApplication();
    }
};

} // namespace

int32_t TSignalControl::ShowDialog() {
    TReleaseWindows release;
    return TDlgVissim::Execute(this, Nr());
}

int32_t TSignalControl::ShowSgrDialog() {
    TReleaseWindows release;
    return TDlgVissimSgr::Execute(this, Nr());
}

int32_t TSignalControl::ReadConfigurationFile() {
    TSC_XMLData record;
    record.FXMLDataFile = GetFullDataFile1();
    record.FSCNr = Nr();
    std::vector<TConfigFault> faults;
    const int32_t result = FOwner->StgMavo().ReadConfigurationFile(record, false, faults);
    FConfigFaults.clear();
    if (result != 1) return result;
    FSettings = std::move(record);
    FConfigFaults = std::move(faults);
    // The record holds what could be read, but the file cannot be used as it is: the core
    // rejects it, and the simulator learns so here.
    return FConfigFaults.empty() ? 1 : 0;
}

int32_t TSignalControl::WriteConfigurationFile() {
    TSC_XMLData record = FSettings;
    record.FXMLDataFile = GetFullDataFile1();
    TDMStgMavo& client = FOwner->StgMavo();
    const int32_t result = client.WriteConfigurationFile(&record);
    if (result == 1 && !FConfigFaults.empty()) {
        // The values the dialog owns are repaired now; what it keeps unchanged may still be
        // unusable.
        TSC_XMLData written;
        written.FXMLDataFile = record.FXMLDataFile;
        written.FSCNr = Nr();
        client.ReadConfigurationFile(written, false, FConfigFaults);
    }
    return result;
}

// ---- TSignalControlList ------------------------------------------------------------------------

TSignalControlList::TSignalControlList() : FStgMavo(std::make_unique<TDMStgMavo>()) {}

TSignalControlList::~TSignalControlList() {
    // The records go first: nothing of theirs may outlive the client they use.
    FItems.clear();
    FStgMavo.reset();
}

TSignalControl* TSignalControlList::GetSignalControl(int AIx) const {
    if (AIx < 0 || AIx >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(AIx)].get();
}

TSignalControl* TSignalControlList::AddObj(uint32_t ASC_No) {
    if (TSignalControl* record = SignalControlBySC_No(ASC_No)) return record;
    FItems.push_back(std::make_unique<TSignalControl>(this, ASC_No));
    return FItems.back().get();
}

int TSignalControlList::IndexBySC_No(uint32_t ASC_No) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)]->Nr() == ASC_No) return i;
    return -1;
}

TSignalControl* TSignalControlList::SignalControlBySC_No(uint32_t ASC_No) const {
    return GetSignalControl(IndexBySC_No(ASC_No));
}

void TSignalControlList::ServerExit() {
    for (const auto& record : FItems)
        if (FStgMavo->CheckConnect(record->VELXServerIP(), record->VELXServerPort()))
            FStgMavo->ServerExit(record->VELXServerIP(), record->VELXServerPort(),
                                 ServerExitText());
}
