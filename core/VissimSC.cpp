/*
 * Drives one simulated signal controller against a VELX server, optionally linked to an entry of
 * the central. ReadDataFiles loads the settings. Init then starts the server unless it is already
 * running, registers a task, fills the element and value lists from the server's init answer, adds
 * the simulator's signal groups and detectors to them and links the central entry. Each step, Run
 * builds a message from wishes, detector events, CP telegrams, AP values and modifications and
 * sends it. ApplyRunResponse then writes the cycle second, state values, signal group states,
 * phases and AP values back, and Exit sends the closing message and checks its code.
 */
#include "VissimSC.h"

#include "abi/SignalStates.h"
#include "core/VissimZentrale.h"
#include "server_client/StgMavoDM.h"
#include "support/ProtocolTexts.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

using support::Format;

// Resource text followed by a formatted tail: Tr("Detektor") + " (%d-%d): %.0f".
template <class... Args> std::string TrFormat(const char* text, const char* tail, Args... args) {
    // Only the text goes through Tr. The tail is applied as a format string as it is, so its
    // placeholders never depend on a translation.
    return support::Tr(text) + Format(tail, args...);
}

// Indexed by TStateValue. LogChange passes each label through Tr, so the labels are also resource
// texts.
const char* const kStateLabels[kStateValueCount] = {
    "Sammelstörung", "Betriebsart", "Signalprogramm", "Knoten Ein/Aus", "Sondereingriff",
    "VA Ein/Aus",    "IV Ein/Aus",  "Oepnv Ein/Aus",  "Koordinierung"};

// Indexed [level][wish], the reverse of FWuensche's [wish][level], as SetWunsch reads both.
const char* const kWunschLabels[2][kWunschCount] = {
    {"Wunschebene", "Wunschbetriebsart", "Wunschsignalprogramm", "Wunsch-Knoten Ein/Aus",
     "Wunsch-VA", "Wunsch-IV", "Wunsch-Oepnv", "Wunsch-Koordinierung"},
    {"Zentralenwunsch-Ebene", "Zentralenwunsch-Betriebsart", "Zentralenwunsch-Signalprogramm",
     "Zentralenwunsch-Knoten Ein/Aus", "Zentralenwunsch-VA", "Zentralenwunsch-IV",
     "Zentralenwunsch-Oepnv", "Zentralenwunsch-Koordinierung"}};

// The integer of a text; 0 when it is none.
int64_t ToInt64(std::string_view text) {
    // An empty or non-numeric field also gives 0, so a missing value cannot be told from a real 0.
    return support::ParseInt64(text).value_or(0);
}

// Text up to the first of the separators; the text loses both.
std::string_view TakeUpTo(std::string_view& text, std::string_view separators) {
    const std::size_t pos = text.find_first_of(separators);
    const std::string_view head = text.substr(0, pos);
    // Example: text "12,5;7" with ",;" gives "12" and leaves "5;7". With no separator the whole
    // text is returned and text becomes empty.
    text.remove_prefix(pos == std::string_view::npos ? text.size() : pos + 1);
    return head;
}

// The payload of an answer: between the first ">" and the last "<".
std::string_view Payload(std::string_view answer) {
    const std::size_t first = answer.find('>');
    const std::size_t last = answer.rfind('<');
    // Without both marks, or with the last "<" before the first ">", the payload is empty.
    // Example: "<r>1:2</r>" gives "1:2".
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first)
        return {};
    return answer.substr(first + 1, last - first - 1);
}

// The parts of a response payload: time ":" x Tx "}" x Ist "}" x SGR ...
struct TResponseParts {
    // These are views into the answer string and are valid only while that string lives.
    std::string_view time, tx, ist, sgr, output, phases, ap;
};

// Example: "100:{5}{1,2}{48/3}" gives time "100", tx "5", ist "1,2" and sgr "48/3". The later
// parts are empty, because TakeUpTo on an empty rest returns empty.
TResponseParts SplitPayload(std::string_view rest) {
    TResponseParts p;
    p.time = TakeUpTo(rest, ":");
    std::string_view* parts[] = {&p.tx, &p.ist, &p.sgr, &p.output, &p.phases, &p.ap};
    for (std::string_view* part : parts) {
        if (!rest.empty()) rest.remove_prefix(1); // the "{" after a separator, not checked
        *part = TakeUpTo(rest, "}");
    }
    return p;
}

// The cycle second of an answer. The server writes "." as decimal point; a "," is read as one too,
// as the system's number format would read it after the "." has become its separator.
double CycleSecondOf(std::string_view text) {
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value);
    // The whole text must be one finite number: "12,5" gives 12.5, while "", "12.5s" or an
    // out-of-range value give 0.0.
    return ec == std::errc() && ptr == end && std::isfinite(value) ? value : 0.0;
}

// An answer as a protocol line quotes it: one line, not more than a screenful, and its markup
// escaped (an error line holding XML would be read as a fault document).
std::string AnswerExcerpt(const std::string& answer) {
    constexpr std::size_t kMaxLength = 400;
    std::string text = support::JoinLines(answer);
    // Line breaks that JoinLines leaves become spaces, so the excerpt stays on one protocol line.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (text.size() > kMaxLength) {
        std::size_t cut = kMaxLength;
        // text[400] exists here because the size exceeds 400. Stepping back over continuation
        // bytes lands on a lead byte, so a two-byte character split at 400 is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        text = text.substr(0, cut) + "...";
    }
    // Escaping after the cut keeps an escape sequence from being cut in half.
    return support::EscapeXML(text);
}

// Server signal group code → state for SG_SetState.
int32_t SgrState(int32_t code) {
    // Codes not listed give cssDark, including the -1 that ApplyRunResponse uses for a group the
    // server does not send.
    switch (code) {
    case 48:
        return cssRed;
    case 51:
        return cssNone;
    case 3:
        return cssGreen;
    case 12:
        return cssAmber;
    case 6:
    case 15:
    case 70:
        return cssGreenAmber;
    case 2:
    case 66:
        return cssGreenFlashing;
    case 8:
    case 72:
        return cssAmberFlashing;
    case 18:
    case 82:
        return cssRedGreenFlashing;
    case 24:
    case 60:
    case 88:
        return cssRedAmber;
    case 32:
    case 96:
        return cssRedFlashing;
    default:
        return cssDark;
    }
}

} // namespace

TVissimSC::TVissimSC(TVissimSCList* AOwner, uint32_t ASC_No) : FOwner(AOwner), FSC_No(ASC_No) {
    // Until its file is read the controller has no identity on the server.
    FSettings.FZNr = 0;
    FSettings.FSCNr = ASC_No;
    // The lambda holds this. The list is a member, so it never outlives the controller it logs
    // for.
    FAPWertList.SetOnLogMsg(
        [this](TLogLevelType l, const std::string& m) { FOwner->logMsg(l, m); });
}

TVissimSC::~TVissimSC() {
    // The central's entry must not reach the freed controller.
    if (FStgType && FStgType->VissimSC() == this) FStgType->SetVissimSC(nullptr);
}

void TVissimSC::Log(TLogLevelType ALevel, const std::string& AText) const {
    FOwner->logMsg(ALevel, AText);
}

// True when ALevel is at or below the owner's level; callers use it to skip building debug text.
bool TVissimSC::Logs(TLogLevelType ALevel) const {
    return ALevel <= FOwner->LogLevel();
}

bool TVissimSC::ReadDataFiles(const std::string& filename1, const std::string&) {
    TSC_XMLData record;
    record.FXMLDataFile = support::AnsiToWide(filename1);
    record.FSCNr = FSC_No;
    // The file is read into a local record, so a failed read leaves FSettings, with its FZNr of 0,
    // untouched.
    if (FOwner->StgMavo().ReadConfigurationFile(record, false) != 1) return false;
    FSettings = std::move(record);
    Log(lltNotice,
        Format(support::Tr("Init Signalcontroller %d (ZNr: %d, FNR: %d, RelKnoten: %d)").c_str(),
               static_cast<int>(FSC_No), ZNr(), FNr(), Relknoten()));
    Log(lltDebug, Format("VELX Server-IP: %s", VELXServerIP().c_str()));
    Log(lltDebug, Format("VELX Server-Port: %d", VELXServerPort()));
    Log(lltDebug, Format("JavaMaxHeapSize: %d", JavaMaxHeapSize()));
    Log(lltDebug, Format("VELX Server: %s", VELXServer().c_str()));
    Log(lltDebug, Format("VELX ServerMode: %d", static_cast<int>(VELXServerMode())));
    return true;
}

bool TVissimSC::Init() {
    try {
        // Reset so the next BuildRunMessage sends "Init" instead of "Run".
        FIsInit = false;
        TVELXServerValueList& servers = FOwner->VELXServerList();
        // The server list belongs to the owner and is shared by its controllers, so the start is
        // skipped when the list reports this address and port as running.
        if (!servers.IsRunning(VELXServerIP(), VELXServerPort())) {
            // Only the owner's first controller, and only when there is no central, passes
            // setDataDir as true.
            const bool setDataDir = FOwner->IsFirstSC(FSC_No) && !FOwner->HasZentrale();
            const TServiceStart result = FOwner->StgMavo().InitVELXService(
                VELXServerIP(), VELXServerPort(), JavaMaxHeapSize(), VELXServer(), VELXServerMode(),
                setDataDir, FOwner->Zentrale().ZentraleDataDir());
            // Any result other than Failed is stored as 1; a failure is stored as -1.
            servers.SetRunning(VELXServerIP(), VELXServerPort(),
                               result != TServiceStart::Failed ? 1 : -1);
        }
        InitServerData();
        MapVissimObjects();
        if (FOwner->HasZentrale()) {
            FStgType = FOwner->Zentrale().Stgs().FindStgType(ZNr(), FNr(), Relknoten());
            if (FStgType) {
                // FStgType must be set first, because SetIsZentraleWunsch keeps true only while
                // HasZentrale sees the link.
                SetIsZentraleWunsch(true);
                FStgType->SetVissimSC(this);
            }
        }
        // LogMappings throws on a duplicate modification. The catch below then makes Init return
        // false after the central link has already been made.
        LogMappings();
        if (IVissimBT* panel = FOwner->VissimBT()) panel->SCInitialized(FSC_No);
        return true;
    } catch (...) {
        return false;
    }
}

bool TVissimSC::InitServerData() {
    TDMStgMavo& client = FOwner->StgMavo();
    try {
        // Registers a task for these message types. The answer carries the task ID that every run
        // header sends.
        const std::string answer = client.RecieveTaskDaten(
            VELXServerIP(), VELXServerPort(), ZNr(), FNr(), Relknoten(),
            SetTaskTemplate({"MeldungType", "WunschVektorType", "DetFlType", "OevTelegrammType",
                             "APWertZustType", "IstvektorProjType"}));
        Log(lltDebug, "SetTask-Response: " + answer);
        // TaskNumberOf gives nothing without an "ID>" tag followed by "</", which ends the init
        // here. A non-numeric ID gives 0, which fails the check below.
        const std::optional<int32_t> id = answer.empty() ? std::nullopt : TaskNumberOf(answer);
        if (!id) return false;
        FTaskListID = *id;
        Log(lltInfo, Format("Task-ID: %d", FTaskListID));
        if (FTaskListID < 1) return false;

        const std::string objects =
            client.RecieveInitDaten(VELXServerIP(), VELXServerPort(), ZNr(), FNr(), Relknoten());
        Log(lltDebug, "Init-Response: " + objects);
        if (objects.empty()) return false;
        client.XMLDoc.LoadFromXML(objects);
        // Each kind fills either an element list or a value list. The counter starts at -1, so the
        // first entry of a kind gets IxMavo 0. Example: entries Sgr, Det, Sgr give the two Sgr
        // entries 0 and 1 and the Det entry 0.
        struct TKind {
            const char* name;
            TMavoElementList* elements;
            TMavoValueList* values;
            int32_t counter;
        } kinds[] = {{"Tk", &FTkList, nullptr, -1},         {"Sgr", &FSgrList, nullptr, -1},
                     {"Det", &FDetList, nullptr, -1},       {"Spl", &FSzpList, nullptr, -1},
                     {"APWert", nullptr, &FAPWertList, -1}, {"Pha", nullptr, &FPhaList, -1},
                     {"Modif", &FModifList, nullptr, -1}};
        for (pugi::xml_node entry : client.XMLDoc.DocumentElement().children()) {
            if (entry.type() != pugi::node_element) continue;
            // There is no break after a match, so an entry holding several kind nodes is added to
            // each of their lists.
            for (TKind& kind : kinds) {
                const pugi::xml_node outer = ChildByName(entry, kind.name);
                if (!outer) continue;
                ++kind.counter;
                const pugi::xml_node idNode = ChildByName(entry, "ID");
                const auto nr = idNode ? support::ParseInt64(NodeText(idNode)) : std::nullopt;
                // A missing or non-numeric ID throws and ends the whole init through the catch
                // below. Entries added before it stay in their lists.
                if (!nr) throw std::runtime_error(std::string("ID: ") + NodeText(idNode));
                const pugi::xml_node inner = ChildByName(outer, kind.name);
                // The name sits in a same-named child of the kind node, as in
                // <Sgr><Sgr>name</Sgr></Sgr>.
                if (!inner) throw std::runtime_error(std::string(kind.name) + "/" + kind.name);
                const std::string name = NodeText(inner);
                if (kind.elements)
                    kind.elements->AddObj(static_cast<uint32_t>(*nr), name)
                        ->SetIxMavo(kind.counter);
                else
                    kind.values->AddObj(static_cast<int32_t>(*nr), name)->SetIxMavo(kind.counter);
            }
        }
        client.XMLDoc.Deactivate();
        return true;
    } catch (const std::exception& e) {
        Log(lltCritical,
            support::Tr("Fehler beim Initialisieren der MAVO+-Daten") + ": " + e.what());
        return false;
    }
}

void TVissimSC::MapVissimObjects() {
    const int sgCount = FOwner->GetSGCount(FSC_No);
    for (int i = 0; i < sgCount; ++i) {
        // Every simulator signal group gets an entry holding its simulator index i. A group the
        // server did not list is added with an empty name.
        const auto nr = static_cast<uint32_t>(FOwner->GetSGNr(FSC_No, static_cast<uint32_t>(i)));
        TMavoElement* e = FSgrList.MavoElementByNr(nr);
        if (!e) e = FSgrList.AddObj(nr, "");
        e->SetIxVissim(i);
    }
    const int detCount = FOwner->GetDetCount(FSC_No);
    for (int i = 0; i < detCount; ++i) {
        const auto nr = static_cast<uint32_t>(FOwner->GetDetNr(FSC_No, static_cast<uint32_t>(i)));
        const std::string name =
            support::AnsiToWide(FOwner->GetDetName(FSC_No, static_cast<uint32_t>(i)));
        const int16_t type = FOwner->Det_Type(FSC_No, nr);
        TMavoElement* e = FDetList.MavoElementByNr(nr);
        if (e) {
            // A differing name only produces a warning; the server's name is kept.
            if (!support::SameText(e->Name(), name))
                Log(lltWarning, TrFormat("Unterschiedliche Detektornamen in MAVO+ und VISSIM",
                                         " (%s - %s)", e->Name().c_str(), name.c_str()));
        } else {
            // A detector unknown to the server is added under the simulator's name.
            e = FDetList.AddObj(nr, name);
        }
        // Set for matched and new detectors alike, so the detector type always comes from the
        // simulator.
        e->SetIxVissim(i);
        e->SetElementType(type);
    }
}

void TVissimSC::LogMappings() {
    auto line = [this](const char* label, const TMavoElement& e) {
        Log(lltInfo, TrFormat(label, ": %d - %s", static_cast<int>(e.Nr()), e.Name().c_str()));
    };
    for (int i = 0; i < FTkList.Count(); ++i)
        line("Teilknoten", *FTkList.GetMavoElement(i));
    for (int i = 0; i < FSgrList.Count(); ++i) {
        const TMavoElement& e = *FSgrList.GetMavoElement(i);
        line("Signalgruppe", e);
        // An index of -1 means the element was not matched on that side. Such elements are still
        // logged and kept, and GetDetStr and ApplyRunResponse skip the side they lack.
        if (e.IxMavo() == -1)
            Log(lltWarning, Format(support::Tr(support::kTextSignalGroupNotOnServer).c_str(),
                                   e.Name().c_str(), static_cast<int>(e.Nr())));
        if (e.IxVissim() == -1)
            Log(lltWarning, Format(support::Tr(support::kTextSignalGroupNotInSimulator).c_str(),
                                   e.Name().c_str(), static_cast<int>(e.Nr())));
    }
    for (int i = 0; i < FDetList.Count(); ++i) {
        const TMavoElement& e = *FDetList.GetMavoElement(i);
        Log(lltInfo, TrFormat("Detektor", ": %d - %s (%d)", static_cast<int>(e.Nr()),
                              e.Name().c_str(), static_cast<int>(e.ElementType())));
        if (e.IxMavo() == -1)
            Log(lltWarning, Format(support::Tr(support::kTextDetectorNotOnServer).c_str(),
                                   e.Name().c_str(), static_cast<int>(e.Nr())));
        if (e.IxVissim() == -1)
            Log(lltWarning, Format(support::Tr(support::kTextDetectorNotInSimulator).c_str(),
                                   e.Name().c_str(), static_cast<int>(e.Nr())));
    }
    for (int i = 0; i < FSzpList.Count(); ++i)
        line("Signalzeitenplan", *FSzpList.GetMavoElement(i));
    for (int i = 0; i < FAPWertList.Count(); ++i) {
        const TMavoValue& v = *FAPWertList.GetMavoValue(i);
        Log(lltInfo, TrFormat("AP-Wert", ": %d - %s", v.Nr(), v.Name().c_str()));
    }
    for (int i = 0; i < FPhaList.Count(); ++i) {
        const TMavoValue& v = *FPhaList.GetMavoValue(i);
        Log(lltInfo, TrFormat("Phase", ": %d - %s", v.Nr(), v.Name().c_str()));
    }
    // Each modification is entered in FWunschModifs with wish 0, which GetModifStr sends until the
    // wish is changed.
    for (int i = 0; i < FModifList.Count(); ++i) {
        const TMavoElement& e = *FModifList.GetMavoElement(i);
        line("Modifikation", e);
        // A modification number given twice is an error of the supply: it ends the initialization.
        if (!FWunschModifs.emplace(static_cast<int32_t>(e.Nr()), 0).second)
            throw std::runtime_error("duplicate modification");
    }
}

// ---- State values and wishes ----

void TVissimSC::LogChange(const char* ALabel, int AOld, int ANew) const {
    // Carries both the simulation time and the last cycle second from the server, so a change can
    // be placed on either clock.
    Log(lltNotice, Format("SC %d (Sim=%.0f;tx=%.0f): %s %d -> %d", static_cast<int>(FSC_No),
                          FOwner->Sim_Time(), FMavoTx, support::Tr(ALabel).c_str(), AOld, ANew));
}

void TVissimSC::SetStateValue(TStateValue AWhich, uint8_t AValue) {
    if (FState[AWhich] == AValue) return;
    // Logged before storing, so the old value is still at hand.
    LogChange(kStateLabels[AWhich], FState[AWhich], AValue);
    FState[AWhich] = AValue;
}

void TVissimSC::SetWunsch(TWuensche AWhich, TWunschEbenen ALevel, uint8_t AValue) {
    uint8_t& stored = FWuensche[AWhich][ALevel];
    if (stored == AValue) return;
    LogChange(kWunschLabels[ALevel][AWhich], stored, AValue);
    stored = AValue;
}

bool TVissimSC::HasZentrale() const {
    return FOwner->HasZentrale() && FStgType != nullptr;
}

bool TVissimSC::IsZentraleWunsch() const {
    return HasZentrale() && FIsZentraleWunsch;
}

void TVissimSC::SetIsZentraleWunsch(bool AValue) {
    // A request for central wishes holds only while HasZentrale is true. Without a link, true is
    // stored as false, and nothing is logged if the flag was already false.
    const bool effective = HasZentrale() && AValue;
    if (effective == FIsZentraleWunsch) return;
    LogChange("Zentralen-Wunsch", FIsZentraleWunsch ? 1 : 0, effective ? 1 : 0);
    FIsZentraleWunsch = effective;
}

// ---- Run request ----

void TVissimSC::ReadInputChannels() {
    FAPWertList.SetReadValues(FOwner->FSC_ReadInputChannel, FSC_No);
}

std::string TVissimSC::BuildRunMessage(bool AExit) {
    std::string msg = RunHeader(FTaskListID, FOwner->GetCurrentTime(), FOwner->Frequency());
    // An Exit message is the header alone and returns before FIsInit is touched.
    if (AExit) return msg + "{\"Exit\"}";
    // Read before FIsInit is set below, so only the first non-exit message after Init says "Init".
    // That message carries no AP values or modifications.
    const bool run = FIsInit;
    msg.reserve(1024);
    msg += run ? "{\"Run\"}" : "{\"Init\"}";
    // Each part is written straight into the message: this runs every step for every controller.
    GetWunschStr(msg);
    GetDetStr(msg);
    GetOevStr(msg);
    if (run) {
        GetAPWertStr(msg);
        GetModifStr(msg);
    }
    FIsInit = true;
    return msg;
}

namespace {
void AppendInt(std::string& AOut, int64_t AValue) {
    // 24 characters hold any int64 in decimal (at most 20 with the sign), so to_chars cannot run
    // out of room.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, AValue);
    AOut.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

} // namespace

void TVissimSC::GetWunschStr(std::string& AOut) const {
    uint8_t w[kWunschCount];
    // Central wishes come from the linked central entry in this order; otherwise each wish is
    // taken at level weBT. Example: wishes 1, 0, 3 and five zeros give "{1;0;3;0;0;0;0;0}".
    if (IsZentraleWunsch()) {
        const TStgType& s = *FStgType;
        const uint8_t central[kWunschCount] = {s.WunschEbene(),          s.WunschBetriebsart(),
                                               s.WunschSignalProgramm(), s.WunschKnotenEinAus(),
                                               s.WunschVAEinAus(),       s.WunschIVEinAus(),
                                               s.WunschOepnvEinAus(),    s.WunschKoordinierung()};
        std::copy(std::begin(central), std::end(central), w);
    } else {
        for (int i = 0; i < kWunschCount; ++i)
            w[i] = FWuensche[i][weBT];
    }
    AOut += '{';
    for (int i = 0; i < kWunschCount; ++i) {
        if (i > 0) AOut += ';';
        AppendInt(AOut, w[i]);
    }
    AOut += '}';
}

void TVissimSC::GetDetStr(std::string& AOut) {
    AOut += '{';
    // Entries are separated by "/", and an entry whose index i does not follow the last written
    // index is prefixed "(i)". Example: with a, b and c as AppendValue writes them, detectors 0, 1
    // and 3 give "a/b/(3)c", and a first written detector 2 gives "(2)a".
    const std::size_t start = AOut.size();
    int last = -1;
    for (int i = 0; i < FDetList.Count(); ++i) {
        const TMavoElement& e = *FDetList.GetMavoElement(i);
        // Only detectors known on both sides are sent. A skipped detector leaves last unchanged,
        // so the next written one gets its index.
        if (e.IxMavo() < 0 || e.IxVissim() < 0) continue;
        const uint32_t nr = e.Nr();
        const int32_t a = FOwner->Det_FrontEnds(FSC_No, nr);
        const int32_t b = FOwner->Det_RearEnds(FSC_No, nr);
        if (a <= 0 && b <= 0) continue;
        // The one sorted list is reused for each detector and must be emptied first.
        FSortedList.Clear();
        auto addEvents = [&](int32_t count, bool front) {
            for (int32_t k = 1; k <= count; ++k) {
                const double t = (front ? FOwner->Det_FrontEndTime(FSC_No, nr, k)
                                        : FOwner->Det_RearEndTime(FSC_No, nr, k)) +
                                 1.0;
                // A time counts only when it exceeds -1 after the added 1.0. Example: a raw -3.0
                // becomes -2.0 and is dropped, with a notice when that level is logged.
                const bool valid = t > -1.0;
                // Formatted only when somebody reads it: this runs for every detector event.
                if (Logs(lltDebug) || (!valid && Logs(lltNotice))) {
                    const std::string line =
                        TrFormat("Detektor", front ? " (%d-%d): %.0f" : " (%d-%d): -%.0f",
                                 static_cast<int>(nr), k, t);
                    Log(lltDebug, line);
                    if (!valid) Log(lltNotice, line);
                }
                if (valid) FSortedList.AddSorted(t, front);
            }
        };
        addEvents(a, true);
        addEvents(b, false);
        if (AOut.size() > start) AOut += '/';
        if (i != last + 1) {
            AOut += '(';
            AppendInt(AOut, i);
            AOut += ')';
        }
        FSortedList.AppendValue(AOut);
        last = i;
    }
    AOut += '}';
}

void TVissimSC::GetOevStr(std::string& AOut) const {
    AOut += '{';
    const std::size_t start = AOut.size();
    const int32_t n = FOwner->CP_Telegrams();
    for (int32_t index = 1; index <= n; ++index) {
        try {
            const auto ix = static_cast<uint16_t>(index);
            const int32_t f[8] = {FOwner->CP_Tele_CP(ix),       FOwner->CP_Tele_Line(ix),
                                  FOwner->CP_Tele_Course(ix),   FOwner->CP_Tele_Route(ix),
                                  FOwner->CP_Tele_Prio(ix),     FOwner->CP_Tele_Length(ix),
                                  FOwner->CP_Tele_ManualDC(ix), FOwner->CP_Tele_Delay(ix)};
            if (Logs(lltDebug))
                Log(lltDebug, TrFormat("MP-Telegramm", ": %d %d %d %d %d %d %d %d", f[0], f[1],
                                       f[2], f[3], f[4], f[5], f[6], f[7]));
            // Trailing zero fields are left out; a zero before a later value is written.
            int lastNonZero = 0;
            // Example: fields 5, 12 and six zeros give "5;12", and fields 5, 0, 0, 3 and four
            // zeros give "5;0;0;3". f[0] is always written.
            for (int i = 1; i < 8; ++i)
                if (f[i] != 0) lastNonZero = i;
            if (AOut.size() > start) AOut += '/';
            AppendInt(AOut, f[0]);
            for (int i = 1; i <= lastNonZero; ++i) {
                AOut += ';';
                AppendInt(AOut, f[i]);
            }
        } catch (const std::exception& e) {
            // All fields are read before anything is appended, so a failing telegram writes
            // nothing and the next one is still sent.
            Log(lltError, support::Tr("Fehler beim Ermitteln der Meldepunkte") + ": " + e.what());
        }
    }
    AOut += '}';
}

void TVissimSC::GetAPWertStr(std::string& AOut) const {
    AOut += '{';
    for (int i = 0; i < FAPWertList.Count(); ++i) {
        if (i > 0) AOut += '/';
        AppendInt(AOut, FAPWertList.GetMavoValue(i)->Value());
    }
    AOut += '}';
}

void TVissimSC::GetModifStr(std::string& AOut) const {
    AOut += '{';
    for (int i = 0; i < FModifList.Count(); ++i) {
        const auto nr = static_cast<int32_t>(FModifList.GetMavoElement(i)->Nr());
        const auto it = FWunschModifs.find(nr);
        if (i > 0) AOut += '/';
        AppendInt(AOut, nr);
        AOut += ';';
        // Pairs of number and wish, e.g. "4;0/7;1". A modification without a stored wish is sent
        // with 0.
        AppendInt(AOut, it == FWunschModifs.end() ? 0 : it->second);
    }
    AOut += '}';
}

bool TVissimSC::Run() {
    const std::string payload = BuildRunMessage(false);
    const std::string answer = FOwner->StgMavo().SendRunDaten(
        VELXServerIP(), VELXServerPort(), payload, FOwner->LogLevel(), lltError);
    return ApplyRunResponse(answer);
}

// ---- Run response ----

bool TVissimSC::AnswerPayload(const std::string& AAnswer, std::string_view& APayload) const {
    if (AAnswer.empty()) return false; // a failed send has been logged by the server client
    // Any answer holding "faultstring>" is logged whole and rejected before a payload is taken.
    if (AAnswer.find("faultstring>") != std::string::npos) {
        Log(lltDebug, "Run-Response: " + AAnswer);
        Log(lltError, support::Tr("Fehler bei der Simulation") + ": " + AAnswer);
        return false;
    }
    // APayload views into AAnswer, so the caller must keep AAnswer alive while using it.
    APayload = Payload(AAnswer);
    if (Logs(lltDebug)) Log(lltDebug, "Run-Response: " + std::string(APayload));
    return true;
}

bool TVissimSC::ApplyRunResponse(const std::string& AAnswer) {
    try {
        std::string_view payload;
        if (!AnswerPayload(AAnswer, payload)) return false;
        const TResponseParts parts = SplitPayload(payload);
        if (parts.tx.empty()) {
            // Nothing of it can be applied: the step has failed, which the protocol must show.
            Log(lltError, support::Tr("Unbrauchbare Antwort des VELX Servers") + ": " +
                              AnswerExcerpt(AAnswer));
            return false;
        }

        FMavoZeit = ToInt64(parts.time);
        // An exception while setting the cycle second is dropped, so the states below are still
        // applied.
        try {
            FMavoTx = CycleSecondOf(parts.tx);
            FOwner->SC_SetCycleSecond(FSC_No, FMavoTx);
        } catch (...) {
        }

        std::string_view ist = parts.ist;
        const TStateValue order[] = {svSammelstoerung, svBetriebsart,    svSignalProgramm,
                                     svKnotenEinAus,   svSondereingriff, svVAEinAus,
                                     svIVEinAus,       svOepnvEinAus,    svKoordinierung};
        int field = 0;
        // Ten fields separated by "," or ";". Field 1 is the time of the last change, and the
        // other nine go in order to the state values, keeping only the low byte (258 stores 2).
        for (int i = 0; i < 10; ++i) {
            // The last field takes the rest.
            const int64_t value = ToInt64(i == 9 ? ist : TakeUpTo(ist, ",;"));
            if (i == 1) {
                FZeitpunktLetzteAenderung = value;
                continue;
            }
            const TStateValue which = order[field++];
            SetStateValue(which, static_cast<uint8_t>(value & 0xFF));
            // The program number goes to the simulator after every answer, not only when it
            // changed.
            if (which == svSignalProgramm) FOwner->SC_SetProgramNumber(FSC_No, SignalProgramm());
        }

        // One code per group known to the server, separated by "/" and in list order. A group only
        // the simulator has gets -1 and so cssDark. A group only the server has consumes its code
        // without being set.
        std::string_view sgr = parts.sgr;
        for (int i = 0; i < FSgrList.Count(); ++i) {
            const TMavoElement& e = *FSgrList.GetMavoElement(i);
            int32_t code = -1;
            if (e.IxMavo() >= 0) {
                const auto parsed = support::ParseInt32(TakeUpTo(sgr, "/"));
                code = parsed ? *parsed : -1;
            }
            if (e.IxVissim() < 0) continue;
            // Called directly: a missing or failing callback ends the handling of this answer.
            if (!FOwner->FSG_SetState) throw std::runtime_error("SG_SetState");
            FOwner->FSG_SetState(FSC_No, e.Nr(), SgrState(code), 0);
        }

        // Stops at the end of the list or of the part, so entries beyond the sent values keep
        // their values. An empty field between slashes gives 0. Phases are committed, AP values
        // are not.
        auto takeValues = [](TMavoValueList& list, std::string_view part, bool commit) {
            for (int i = 0; i < list.Count() && !part.empty(); ++i) {
                TMavoValue* v = list.GetMavoValue(i);
                v->SetValue(static_cast<int32_t>(ToInt64(TakeUpTo(part, "/"))));
                if (commit) v->CommitValue();
            }
        };
        takeValues(FPhaList, parts.phases, true);
        takeValues(FAPWertList, parts.ap, false);

        const std::pair<const char*, const std::string_view*> lines[] = {
            {"Zeit", &parts.time},
            {"Tx", &parts.tx},
            {"Ist-Vektor", &parts.ist},
            {"SGR-Vektor", &parts.sgr},
            {"Ausgangs-Vektor", &parts.output},
            {"Phasen-Vektor", &parts.phases},
            {"AP-Wert-Vektor", &parts.ap}};
        if (Logs(lltDebug))
            for (const auto& [label, text] : lines)
                Log(lltDebug, support::Tr(label) + ": " + std::string(*text));
        return true;
    } catch (const std::exception& e) {
        // A missing or failing SG_SetState ends the handling; what was applied stays.
        Log(lltError, support::Tr("Fehler bei der Simulation") + ": " + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

bool TVissimSC::Exit() {
    const std::string payload = BuildRunMessage(true);
    const std::string answer = FOwner->StgMavo().SendRunDaten(
        VELXServerIP(), VELXServerPort(), payload, FOwner->LogLevel(), lltWarning);
    return ApplyExitResponse(answer);
}

bool TVissimSC::ApplyExitResponse(const std::string& AAnswer) {
    try {
        std::string_view payload;
        if (!AnswerPayload(AAnswer, payload)) return false;
        const TResponseParts parts = SplitPayload(payload);
        // An answer without a cycle second counts as a failed exit.
        if (parts.tx.empty()) return false;
        std::string_view ist = parts.ist;
        // The exit code is the first Ist field; only 2 counts as success.
        const int64_t exitCode = ToInt64(TakeUpTo(ist, ",;"));
        Log(lltDebug, support::Tr("Zeit") + ": " + std::string(parts.time));
        Log(lltDebug, support::Tr("Tx") + ": " + std::string(parts.tx));
        Log(lltDebug, support::Tr("Ist-Vektor") + ": " + std::string(parts.ist));
        Log(lltDebug, Format("Exit: %lld", static_cast<long long>(exitCode)));
        return exitCode == 2;
    } catch (...) {
        return false;
    }
}

void TVissimSC::SetWttValues() {
    // A failure on one value is logged, and the remaining values are still written.
    auto write = [this](TMavoValueList& list, int32_t code) {
        for (int i = 0; i < list.Count(); ++i) {
            const TMavoValue& v = *list.GetMavoValue(i);
            try {
                // Called directly: a missing or failing callback is reported for this value.
                if (!FOwner->FSC_WriteRecordValue) throw std::runtime_error("SC_WriteRecordValue");
                FOwner->FSC_WriteRecordValue(FSC_No, code, v.Nr(), v.ReadValue());
            } catch (const std::exception& e) {
                Log(lltError, support::Tr("Fehler beim Setzen der WTT-Werte") + ": " + e.what());
            }
        }
    };
    write(FPhaList, 30001);
    write(FAPWertList, 30101);
}

void TVissimSC::SetOutputChannels() {
    FAPWertList.SetWriteValues(FOwner->FSC_SetOutputChannel, FSC_No);
}

// ---- Shared by the controllers and the central ----

std::string SetTaskTemplate(std::initializer_list<const char*> AMessageTypes) {
    // The StgKennung keeps a %s placeholder that this function does not fill. The callback port
    // 9010 and the 60-second interval are fixed.
    std::string content = "<ID>0</ID><StgKennung>%s</StgKennung><Callback><URL>http://";
    content += kLocalHostName;
    content += ":9010</URL></Callback><Cycle><IntervallSec>60</IntervallSec></Cycle>";
    for (const char* type : AMessageTypes)
        content +=
            std::string("<TaskElement><MessageType>") + type + "</MessageType></TaskElement>";
    return TDMStgMavo::RequestText("SetTaskRequest", content);
}

// Takes the first "ID>" in the answer: "<ID>12</ID>" gives 12, and a non-numeric ID gives 0.
std::optional<int32_t> TaskNumberOf(const std::string& AAnswer) {
    const std::size_t id = AAnswer.find("ID>");
    if (id == std::string::npos) return std::nullopt;
    const std::size_t end = AAnswer.find("</", id + 3);
    if (end == std::string::npos) return std::nullopt;
    return support::ParseInt32(AAnswer.substr(id + 3, end - id - 3)).value_or(0);
}

std::string RunHeader(int32_t ATaskListID, support::TDateTimeMs ANow, uint32_t AFrequency) {
    const std::string clock = std::to_string(ANow / 1000); // whole seconds, negative before 1970
    // Example: task 7 at 5500 ms gives "7 5 ", then AFrequency/10 as AppendFixed0 writes it, then
    // " 0:5".
    std::string header = std::to_string(ATaskListID) + ' ' + clock + ' ';
    support::AppendFixed0(header, static_cast<double>(AFrequency) / 10.0);
    return header + " 0:" + clock;
}
