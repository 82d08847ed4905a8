/*
 * Keeps the central's list of attached controllers and drives the central's exchange with the
 * server. LoadSettings reads the configuration. Init registers the central as a unit, takes a task
 * id and builds one TStgType per Stg element the server sends back. Each Run sends a step payload,
 * and ApplyCentralResponse splits the reply into per-entry wishes, which SetWunsch forwards to the
 * linked controller. Entries and controllers point at each other, so ClearStgs and the destructor
 * unlink controllers before any entry is freed.
 */
#include "VissimZentrale.h"

#include "core/VissimSC.h"
#include "platform/Files.h"
#include "server_client/StgMavoDM.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <cstdio>

// ---- TStgType / TStgTypeList ------------------------------------------------------------------

TStgType::TStgType(TStgTypeList* AOwner, int32_t AZNr, int32_t AFNr, int32_t ARelKnoten)
    : FOwner(AOwner), FZNr(AZNr), FFNr(AFNr), FRelKnoten(ARelKnoten) {}

TStgType::~TStgType() {
    // The controller must not reach its entry once it is gone.
    if (FVissimSC && FVissimSC->StgType() == this) FVissimSC->SetStgType(nullptr);
    FVissimSC = nullptr;
    FOwner = nullptr;
}

// Indexes 0 to 7 are the eight wishes; any other index is dropped without effect. The same index
// is cast to TWuensche for the controller, with weZentrale as the source.
void TStgType::SetWunsch(int AIndex, uint8_t AValue) {
    if (AIndex < 0 || AIndex >= 8) return;
    FWunsch[AIndex] = AValue;
    if (FVissimSC) FVissimSC->SetWunsch(static_cast<TWuensche>(AIndex), weZentrale, AValue);
}

// A duplicate of all three numbers adds a second entry and takes over the map slot, so FindStgType
// returns the latest.
TStgType* TStgTypeList::AddObj(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten) {
    FItems.push_back(std::make_unique<TStgType>(this, AZNr, AFNr, ARelKnoten));
    TStgType* added = FItems.back().get();
    // If the map insert throws, the entry just pushed is removed again, so vector and map never
    // disagree about which entries exist.
    try {
        FByNumbers[{AZNr, AFNr, ARelKnoten}] = added;
    } catch (...) {
        FItems.pop_back();
        throw;
    }
    return added;
}

TStgType* TStgTypeList::FindStgType(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten) const {
    const auto found = FByNumbers.find({AZNr, AFNr, ARelKnoten});
    return found == FByNumbers.end() ? nullptr : found->second;
}

TStgType* TStgTypeList::GetStgType(int ix) const {
    return ix < 0 || ix >= Count() ? nullptr : FItems[static_cast<std::size_t>(ix)].get();
}

// Assigning frees the old entry, whose destructor unlinks its controller. The map is then rebuilt
// from scratch because it may still hold the freed pointer. A nullptr AValue leaves a hole that
// the rebuild skips.
void TStgTypeList::SetStgType(int ix, std::unique_ptr<TStgType> AValue) {
    if (ix < 0 || ix >= Count()) return;
    FItems[static_cast<std::size_t>(ix)] = std::move(AValue);
    FByNumbers.clear();
    for (const auto& s : FItems)
        if (s) FByNumbers[{s->ZNr(), s->FNr(), s->RelKnoten()}] = s.get();
}

// ---- TVissimZentrale --------------------------------------------------------------------------

TVissimZentrale::TVissimZentrale(TVissimSCList* AOwner) : FOwner(AOwner) {}

// ClearStgs unlinks the controllers before the entries, and with them the controllers' pointers,
// disappear.
TVissimZentrale::~TVissimZentrale() {
    SetIsZentrale(false);
    ClearStgs();
}

// Every controller is compared with every entry, so the cost is controllers times entries.
void TVissimZentrale::ClearStgs() {
    // Controllers initialized earlier point to their entries: they must not reach freed ones.
    for (int i = 0; i < FOwner->Count(); ++i) {
        TVissimSC* sc = FOwner->GetVissimSC(i);
        for (int e = 0; sc && e < FStgs.Count(); ++e)
            if (sc->StgType() == FStgs.GetStgType(e)) sc->SetStgType(nullptr);
    }
    FStgs.Clear();
}

void TVissimZentrale::Log(TLogLevelType ALevel, const std::string& AText) const {
    FOwner->logMsg(ALevel, AText);
}

// Anything but 1 from ReadConfigurationFile leaves FSettings untouched. On success the server part
// of the current FSettings is carried into the new record before it replaces FSettings.
bool TVissimZentrale::LoadSettings(const std::string& AXMLDataFile) {
    TSC_XMLData record;
    record.FXMLDataFile = AXMLDataFile;
    if (FOwner->StgMavo().ReadConfigurationFile(record, true) != 1) return false;
    // The server is the first controller's, which the list hands over.
    record.AssignServer(FSettings);
    // With no data directory configured, the folder of the file is used: "C:\data\net.xml" gives
    // "C:\data", and a bare file name gives an empty string.
    if (record.FZentraleDataDir.empty()) {
        const std::size_t pos = AXMLDataFile.find_last_of("/\\");
        record.FZentraleDataDir =
            pos == std::string::npos ? std::string() : AXMLDataFile.substr(0, pos);
    }
    FSettings = std::move(record);
    return true;
}

// The entries and FIsInit are always reset first, so a repeated Init starts clean. A non-central
// returns true with an empty list. Any exception not caught inside returns false.
bool TVissimZentrale::Init() {
    FIsInit = false;
    ClearStgs();
    if (!IsZentrale()) return true;
    TDMStgMavo& client = FOwner->StgMavo();
    try {
        const TServiceStart started =
            client.InitVELXService(VELXServerIP(), VELXServerPort(), JavaMaxHeapSize(),
                                   VELXServer(), VELXServerMode(), true, ZentraleDataDir());
        // The server list records the service as running (1) or failed (-1) for this address and
        // port.
        FOwner->VELXServerList().SetRunning(VELXServerIP(), VELXServerPort(),
                                            started != TServiceStart::Failed ? 1 : -1);

        std::string reply;
        const std::string request = TDMStgMavo::RequestText(
            "AddUnitRequest", "<ZNr>" + std::to_string(ZentraleZNr()) + "</ZNr><FNr>" +
                                  std::to_string(ZentraleFNr()) +
                                  "</FNr><ControllerTyp>zentrale</ControllerTyp>");
        if (!client.SendMsg(
                TDMStgMavo::ServiceUrl(VELXServerIP(), VELXServerPort(), "FGService/addUnit"),
                request, reply))
            return false;

        try {
            const std::string answer =
                client.RecieveTaskDaten(VELXServerIP(), VELXServerPort(), ZentraleZNr(),
                                        ZentraleFNr(), 0, SetTaskTemplate({"MeldungType"}));
            Log(lltDebug, "SetTask-Response: " + answer);
            if (answer.empty()) return false;
            // The task id must parse and be at least 1. A value below 1 is still stored in
            // FTaskListID and logged before Init fails.
            const std::optional<int32_t> id = TaskNumberOf(answer);
            if (!id) return false;
            FTaskListID = *id;
            char line[64];
            std::snprintf(line, sizeof line, "Task-ID: %d", FTaskListID);
            Log(lltInfo, line);
            if (FTaskListID < 1) return false;
        } catch (const std::exception& e) {
            Log(lltCritical,
                support::Tr("Fehler beim Initialisieren der Zentrale") + ": " + e.what());
            return false;
        }

        const std::string objects = client.RecieveInitDaten(VELXServerIP(), VELXServerPort(),
                                                            ZentraleZNr(), ZentraleFNr(), 0);
        Log(lltDebug, "Init-Response: " + objects);
        // An empty init reply means no controllers are attached, which still counts as success.
        if (objects.empty()) return true;
        try {
            client.XMLDoc.LoadFromXML(objects);
            int32_t n = -1;
            // n counts only element children that have a Stg child, so IxMavo is the position
            // among those. A missing number child reads as 0. Non-numeric text throws, which ends
            // Init with false and keeps the entries added so far.
            for (pugi::xml_node entry : client.XMLDoc.DocumentElement().children()) {
                const pugi::xml_node stg = ChildByName(entry, "Stg");
                if (entry.type() != pugi::node_element || !stg) continue;
                ++n;
                auto number = [&stg](const char* name) -> int32_t {
                    const pugi::xml_node node = ChildByName(stg, name);
                    if (!node) return 0;
                    const auto v = support::ParseInt32(NodeText(node));
                    if (!v) throw std::runtime_error(std::string(name) + ": " + NodeText(node));
                    return *v;
                };
                const int32_t znr = number("ZNr"), fnr = number("FNr"), rel = number("RelKnoten");
                FStgs.AddObj(znr, fnr, rel)->SetIxMavo(n);
                char line[200];
                std::snprintf(
                    line, sizeof line,
                    support::Tr(
                        "Steuergerät ZNr: %d FNr: %d Relknoten: %d an Zentrale angeschlossen")
                        .c_str(),
                    znr, fnr, rel);
                Log(lltInfo, line);
            }
            client.XMLDoc.Deactivate();
        } catch (const std::exception& e) {
            Log(lltCritical,
                support::Tr("Fehler beim Initialisieren der Zentrale") + ": " + e.what());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The step header is followed by {"Init"} on the first call after Init, {"Run"} after that, and
// {"Exit"} when AFinal. A non-central gets the previous payload unchanged.
std::string TVissimZentrale::BuildCentralPayload(bool AFinal) {
    if (!IsZentrale()) return FPayload;
    FPayload = RunHeader(FTaskListID, FOwner->GetCurrentTime(), FOwner->Frequency());
    if (AFinal) {
        FPayload += "{\"Exit\"}";
    } else if (FIsInit) {
        FPayload += "{\"Run\"}";
    } else {
        FPayload += "{\"Init\"}";
        FIsInit = true;
    }
    return FPayload;
}

// The reply is passed straight to ApplyCentralResponse, so Run fails on an empty, faulty or
// empty-vector reply.
bool TVissimZentrale::Run() {
    if (!IsZentrale()) return true;
    const std::string payload = BuildCentralPayload(false);
    const std::string reply = FOwner->StgMavo().SendRunDaten(VELXServerIP(), VELXServerPort(),
                                                             payload, FOwner->LogLevel(), lltError);
    return ApplyCentralResponse(reply);
}

bool TVissimZentrale::ApplyCentralResponse(const std::string& AReply) {
    try {
        if (AReply.empty()) return false;
        if (AReply.find("faultstring>") != std::string::npos) {
            Log(lltDebug, "Run-Response: " + AReply);
            Log(lltError, support::Tr("Fehler bei der Simulation in der Zentrale") + ": " + AReply);
            return false;
        }
        // The enclosing element is stripped, keeping the text after the first '>' up to the
        // position support::LastPos gives for the last '<'.
        const std::size_t first = AReply.find('>');
        const std::size_t last = support::LastPos("<", AReply);
        std::string inner;
        if (first != std::string::npos && last > first + 1)
            inner = AReply.substr(first + 1, last - 1 - (first + 1));
        Log(lltDebug, "Run-Response: " + inner);
        if (inner.empty() || inner == "{}") return false;

        // The wish vector is the text between the leading character and the first '}'. It is split
        // at '/' into one part per entry, in list order.
        const std::size_t close = inner.find('}');
        std::string vector =
            close == std::string::npos || close < 1 ? std::string() : inner.substr(1, close - 1);
        const std::string wishVector = vector;
        // An empty part skips its entry, which keeps its old wishes. Entries beyond the last part
        // are not touched.
        for (int i = 0; i < FStgs.Count() && !vector.empty(); ++i) {
            std::string part = support::NextToken(vector, "/");
            if (part.empty()) continue;
            TStgType* entry = FStgs.GetStgType(i);
            // Each part holds seven ';' fields, with these fallbacks handed to NextTokenInt,
            // followed by a coordination flag. For "5;1;3;2;1;0;0;T" the entry gets level 5,
            // program 3 and coordination 1. Values are cut to their low byte, so 300 becomes 44.
            const uint8_t defaults[7] = {5, 1, 0, 2, 1, 0, 0};
            for (int f = 0; f < 7; ++f) {
                const int32_t v = support::NextTokenInt(part, defaults[f], ";");
                entry->SetWunsch(f, static_cast<uint8_t>(v & 0xFF));
            }
            entry->SetWunsch(7, support::SameText(support::NextToken(part, ";"), "T") ? 1 : 0);
        }
        Log(lltDebug, support::Tr("Wunsch-Vektor") + ": " + wishVector);
        return true;
    } catch (...) {
        return false;
    }
}

// The final payload is sent only if an Init payload went out; its reply is ignored, and Exit
// always returns true.
bool TVissimZentrale::Exit() {
    if (IsZentrale() && FIsInit) {
        const std::string payload = BuildCentralPayload(true);
        FOwner->StgMavo().SendRunDaten(VELXServerIP(), VELXServerPort(), payload,
                                       FOwner->LogLevel(), lltWarning);
        FIsInit = false;
    }
    return true;
}
