/*
 * Holds the controller records the configuration library works with, together with the path
 * helpers and the copy of the server's groups they use. TSignalControlList owns every record and
 * the server connection, and each record reaches the server through its owner. A record keeps its
 * groups twice: SaveOriSgrs takes a snapshot, RevertSignalGroups goes back to it, and
 * CommitSignalGroups makes the current groups the new snapshot. Reading and writing the
 * configuration file go through the server, and the record keeps the list of faults from the last
 * read or write.
 */
#include "SignalControl.h"

#include "config_gui/ConfigServer.h"
#include "support/StringUtils.h"

namespace config_gui {
namespace {

#ifdef _WIN32
// On Windows a path may be split at a backslash, a slash or a drive colon.
constexpr const char* kDelimiters = "\\/:";
#else
constexpr const char* kDelimiters = "/";
#endif

} // namespace

std::string DirectoryPart(const std::string& APath) {
    const std::size_t end = APath.find_last_of(kDelimiters);
    // The delimiter is kept: "C:\data\x.velx" gives "C:\data\", "C:x" gives "C:", and "x.velx"
    // gives "".
    return end == std::string::npos ? std::string() : APath.substr(0, end + 1);
}

std::string FileNamePart(const std::string& APath) {
    const std::size_t end = APath.find_last_of(kDelimiters);
    // Whatever DirectoryPart leaves: "C:\data\x.velx" gives "x.velx", and a path without a
    // delimiter comes back whole.
    return end == std::string::npos ? APath : APath.substr(end + 1);
}

int32_t TakeServerGroups(const TMavoElementList& AElements, TSignalGroupList& ASgrs) {
    ASgrs.Clear();
    // The loop runs from the last element to the first, so the groups come out in reverse order.
    for (int i = AElements.Count() - 1; i >= 0; --i) {
        const TMavoElement* element = AElements.GetMavoElement(i);
        TSignalGroup* group =
            ASgrs.Add(std::make_unique<TSignalGroup>(&ASgrs, element->Nr(), true));
        group->SetName(element->Name());
    }
    return ASgrs.Count();
}

} // namespace config_gui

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
    // An empty value takes the input file name: "Knoten1" becomes "Knoten1.VELX".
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
    // Each group is committed before the snapshot is taken, so the snapshot holds the committed
    // numbers.
    FOriSgrs.Assign(&FSgrs);
}

TSgrComparison TSignalControl::CompareSgrs(const TSignalGroupList& AServerSgrs) const {
    // An empty server list is checked first, so it never counts as Different.
    if (AServerSgrs.Count() == 0) return TSgrComparison::NoServerGroups;
    if (AServerSgrs.Count() != FSgrs.Count()) return TSgrComparison::Different;
    // With the same count, each server number must be one of the current numbers. Local 1, 2, 3
    // against server 3, 1, 2 gives Same; against 1, 2, 4 it gives Different.
    for (int i = 0; i < AServerSgrs.Count(); ++i)
        if (FSgrs.IndexBySG_No(AServerSgrs.GetSignalGroup(i)->Nr()) < 0)
            return TSgrComparison::Different;
    return TSgrComparison::Same;
}

int32_t TSignalControl::ReadConfigurationFile() {
    TSC_XMLData record;
    record.FXMLDataFile = GetFullDataFile1();
    record.FSCNr = Nr();
    std::vector<TConfigFault> faults;
    const int32_t result = FOwner->Server().ReadConfigurationFile(record, faults);
    // The faults are cleared even when the read fails, while the settings stay as they were unless
    // the result is 1.
    FConfigFaults.clear();
    if (result != 1) return result;
    FSettings = std::move(record);
    FConfigFaults = std::move(faults);
    // The record holds what could be read, but the file cannot be used as it is: the core
    // rejects it, and the simulator learns so here.
    return FConfigFaults.empty() ? 1 : 0;
}

int32_t TSignalControl::WriteConfigurationFile() {
    // The path goes into a copy, so FSettings itself keeps no file name.
    TSC_XMLData record = FSettings;
    record.FXMLDataFile = GetFullDataFile1();
    TConfigServer& server = FOwner->Server();
    const int32_t result = server.WriteConfigurationFile(record);
    if (result == 1 && !FConfigFaults.empty()) {
        // The values the dialog owns are repaired now; what it keeps unchanged may still be
        // unusable.
        TSC_XMLData written;
        written.FXMLDataFile = record.FXMLDataFile;
        written.FSCNr = Nr();
        // This read only refreshes FConfigFaults; its settings and its result are thrown away.
        server.ReadConfigurationFile(written, FConfigFaults);
    }
    return result;
}

// ---- TSignalControlList ------------------------------------------------------------------------

TSignalControlList::TSignalControlList() : FServer(std::make_unique<TConfigServer>()) {}

TSignalControlList::~TSignalControlList() {
    // The records go first: nothing of theirs may outlive the server they use.
    FItems.clear();
    FServer.reset();
}

TDMStgMavo& TSignalControlList::StgMavo() {
    return FServer->Client();
}

TSignalControl* TSignalControlList::GetSignalControl(int AIx) const {
    if (AIx < 0 || AIx >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(AIx)].get();
}

TSignalControl* TSignalControlList::AddObj(uint32_t ASC_No) {
    // Asking for a number that already exists returns that record, so numbers stay unique in the
    // list.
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
    // Each record's address is asked in turn, even when two records share the same address and
    // port.
    for (const auto& record : FItems)
        FServer->ServerExitIfAnswering(record->VELXServerIP(), record->VELXServerPort());
}
