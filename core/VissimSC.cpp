#include "VissimSC.h"

#include "core/VissimZentrale.h"
#include "panel/VissimBT.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/HostHooks.h"
#include "platform/Process.h"
#include "server_client/StgMavoDM.h"
#include "support/MessageDlg.h"
#include "support/QtApp.h"
#include "support/StartForm.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <QAction>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

template <class List, class Pred> int FirstIndex(const List& items, Pred pred) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && pred(*items[i])) return static_cast<int>(i);
    return -1;
}

template <class Item> Item* At(const std::vector<std::unique_ptr<Item>>& items, int ix) {
    return ix < 0 || ix >= static_cast<int>(items.size())
               ? nullptr
               : items[static_cast<std::size_t>(ix)].get();
}

template <class Item>
void SetAt(std::vector<std::unique_ptr<Item>>& items, int ix, std::unique_ptr<Item> value) {
    if (ix >= 0 && ix < static_cast<int>(items.size()))
        items[static_cast<std::size_t>(ix)] = std::move(value);
}

} // namespace

void AppendFixed0(std::string& AOut, double AValue) {
    if (std::isfinite(AValue) && std::fabs(AValue) < 1e15) {
        // Rounds in the current rounding mode on the exact value, as printf does.
        const double r = std::nearbyint(AValue);
        if (std::signbit(r)) AOut += '-';
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(std::fabs(r)));
        AOut.append(buf, static_cast<std::size_t>(res.ptr - buf));
        return;
    }
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.0f", AValue);
    if (n > 0)
        AOut.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// ---- TMavoValue / TMavoValueList -------------------------------------------------------------

TMavoValue::TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName)
    : FOwner(AOwner), FNr(ANr), FName(std::move(AName)) {}

int TMavoValue::MavoIx() const {
    return FOwner ? FOwner->IndexByNr(FNr) : -1;
}

int32_t TMavoValue::SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No) {
    if (!Has(vpRead)) return FReadValue = 0;
    int32_t candidate = Has(vpWrite) ? FWriteValue : FReadValue;
    if (Has(vpInput) && AReadInputChannel) {
        const int32_t r = AReadInputChannel(ASC_No, FNr);
        // A negative answer means that the channel holds no value.
        if (r >= 0) {
            if (FOwner) {
                char line[160];
                std::snprintf(line, sizeof line,
                              support::Tr("Input-Wert von Kanal %d/%d: %d").c_str(),
                              static_cast<int>(ASC_No), FNr, r);
                FOwner->DoLogMsg(lltDebug, line);
            }
            candidate = r;
        }
    }
    return FReadValue = candidate;
}

int32_t TMavoValue::SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No) {
    if (!Has(vpWrite)) return FWriteValue = 0;
    if (Has(vpOutput) && ASetOutputChannel) ASetOutputChannel(ASC_No, FNr, FWriteValue);
    return FWriteValue;
}

TMavoValue* TMavoValueList::AddObj(int32_t ANr, const std::string& AName) {
    FItems.push_back(std::make_unique<TMavoValue>(this, ANr, AName));
    return FItems.back().get();
}

TMavoValue* TMavoValueList::GetMavoValue(int ix) const {
    return At(FItems, ix);
}

void TMavoValueList::SetMavoValue(int ix, std::unique_ptr<TMavoValue> AValue) {
    SetAt(FItems, ix, std::move(AValue));
}

int TMavoValueList::IndexByNr(int32_t ANr) const {
    return FirstIndex(FItems, [ANr](const TMavoValue& v) { return v.Nr() == ANr; });
}

TMavoValue* TMavoValueList::MavoValueByNr(int32_t ANr) const {
    return GetMavoValue(IndexByNr(ANr));
}

int TMavoValueList::IndexByName(const std::string& AName) const {
    return FirstIndex(FItems,
                      [&AName](const TMavoValue& v) { return support::SameText(v.Name(), AName); });
}

TMavoValue* TMavoValueList::MavoValueByName(const std::string& AName) const {
    return GetMavoValue(IndexByName(AName));
}

int32_t TMavoValueList::NrByName(const std::string& AName) const {
    const TMavoValue* v = MavoValueByName(AName);
    return v ? v->Nr() : -1;
}

std::string TMavoValueList::NameByNr(int32_t ANr) const {
    const TMavoValue* v = MavoValueByNr(ANr);
    return v ? v->Name() : std::string();
}

void TMavoValueList::SetReadValues(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No) {
    for (auto& v : FItems)
        v->SetReadValue(AReadInputChannel, ASC_No);
}

void TMavoValueList::SetWriteValues(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No) {
    for (auto& v : FItems)
        v->SetWriteValue(ASetOutputChannel, ASC_No);
}

void TMavoValueList::DoLogMsg(TLogLevelType ALevel, const std::string& AText) const {
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}

// ---- TSortedList ------------------------------------------------------------------------------

void TSortedListElement::AppendValueStr(std::string& AOut) const {
    if (!FPositiv) AOut += '-';
    AppendFixed0(AOut, FValue);
}

std::string TSortedListElement::ValueStr() const {
    std::string s;
    AppendValueStr(s);
    return s;
}

const TSortedListElement& TSortedList::AddSorted(double AValue, bool APositiv) {
    std::size_t pos = FItems.size();
    while (pos > 0 && FItems[pos - 1].Value() > AValue)
        --pos;
    return *FItems.emplace(FItems.begin() + static_cast<std::ptrdiff_t>(pos), AValue, APositiv);
}

const TSortedListElement* TSortedList::GetElement(int ix) const {
    return ix < 0 || ix >= Count() ? nullptr : &FItems[static_cast<std::size_t>(ix)];
}

std::string TSortedList::GetValue() const {
    std::string s;
    AppendValue(s);
    return s;
}

void TSortedList::AppendValue(std::string& AOut) const {
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0) AOut += '!';
        FItems[i].AppendValueStr(AOut);
    }
}

// ---- TVELXServerValueList ---------------------------------------------------------------------

TVELXServerValue* TVELXServerValueList::AddObj(const std::string& AServerIP, int32_t AServerPort) {
    FItems.push_back(std::make_unique<TVELXServerValue>(this, AServerIP, AServerPort));
    return FItems.back().get();
}

TVELXServerValue* TVELXServerValueList::AddNewStg(const std::string& AServerIP,
                                                  int32_t AServerPort) {
    TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    if (!v) return AddObj(AServerIP, AServerPort);
    if (v->ServerTyp() == ostZentrale) v->SetServerTyp(ostStgZentrale);
    return v;
}

TVELXServerValue* TVELXServerValueList::AddNewZentrale(const std::string& AServerIP,
                                                       int32_t AServerPort) {
    TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    if (!v) {
        v = AddObj(AServerIP, AServerPort);
        v->SetServerTyp(ostZentrale);
    } else if (v->ServerTyp() == ostStg) {
        v->SetServerTyp(ostStgZentrale);
    }
    return v;
}

int TVELXServerValueList::GetIxByIPPort(const std::string& AServerIP, int32_t AServerPort) const {
    return FirstIndex(FItems, [&](const TVELXServerValue& v) {
        return v.VELXServerPort() == AServerPort && support::SameText(v.VELXServerIP(), AServerIP);
    });
}

TVELXServerValue* TVELXServerValueList::GetVELXServerValueByIPPort(const std::string& AServerIP,
                                                                   int32_t AServerPort) const {
    return At(FItems, GetIxByIPPort(AServerIP, AServerPort));
}

bool TVELXServerValueList::IsNewVELXServerValue(const std::string& AServerIP,
                                                int32_t AServerPort) const {
    return GetIxByIPPort(AServerIP, AServerPort) < 0;
}

bool TVELXServerValueList::IsRunning(const std::string& AServerIP, int32_t AServerPort) const {
    const TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    return v && v->IsRunning();
}

void TVELXServerValueList::SetRunning(const std::string& AServerIP, int32_t AServerPort,
                                      int32_t ARunCode) {
    if (TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort))
        v->SetRunCode(ARunCode);
}

TVELXServerValue* TVELXServerValueList::GetVELXServerValue(int ix) const {
    return At(FItems, ix);
}

void TVELXServerValueList::SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue) {
    SetAt(FItems, ix, std::move(AValue));
}

// ---- TVissimSC --------------------------------------------------------------------------------

namespace {

using support::Format;

// Resource text followed by a formatted tail: Tr("Detektor") + " (%d-%d): %.0f".
template <class... Args> std::string TrFormat(const char* text, const char* tail, Args... args) {
    return support::Tr(text) + Format(tail, args...);
}

const char* const kStateLabels[kStateValueCount] = {
    "Sammelstörung", "Betriebsart", "Signalprogramm", "Knoten Ein/Aus", "Sondereingriff",
    "VA Ein/Aus",    "IV Ein/Aus",  "Oepnv Ein/Aus",  "Koordinierung"};

const char* const kWunschLabels[2][kWunschCount] = {
    {"Wunschebene", "Wunschbetriebsart", "Wunschsignalprogramm", "Wunsch-Knoten Ein/Aus",
     "Wunsch-VA", "Wunsch-IV", "Wunsch-Oepnv", "Wunsch-Koordinierung"},
    {"Zentralenwunsch-Ebene", "Zentralenwunsch-Betriebsart", "Zentralenwunsch-Signalprogramm",
     "Zentralenwunsch-Knoten Ein/Aus", "Zentralenwunsch-VA", "Zentralenwunsch-IV",
     "Zentralenwunsch-Oepnv", "Zentralenwunsch-Koordinierung"}};

// The integer of a text; 0 when it is none.
int64_t ToInt64(std::string_view text) {
    return support::ParseInt64(text).value_or(0);
}

// Text up to the first of the separators; the text loses both.
std::string_view TakeUpTo(std::string_view& text, std::string_view separators) {
    const std::size_t pos = text.find_first_of(separators);
    const std::string_view head = text.substr(0, pos);
    text.remove_prefix(pos == std::string_view::npos ? text.size() : pos + 1);
    return head;
}

// The payload of an answer: between the first ">" and the last "<".
std::string_view Payload(std::string_view answer) {
    const std::size_t first = answer.find('>');
    const std::size_t last = answer.rfind('<');
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first)
        return {};
    return answer.substr(first + 1, last - first - 1);
}

// The parts of a response payload: time ":" x Tx "}" x Ist "}" x SGR ...
struct TResponseParts {
    std::string_view time, tx, ist, sgr, output, phases, ap;
};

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

// Server signal group code → state for SG_SetState.
int32_t SgrState(int32_t code) {
    switch (code) {
    case 48:
        return 1;
    case 51:
        return 0;
    case 3:
        return 2;
    case 12:
        return 8;
    case 6:
    case 15:
    case 70:
        return 7;
    case 2:
    case 66:
        return 10;
    case 8:
    case 72:
        return 9;
    case 18:
    case 82:
        return 12;
    case 24:
    case 60:
    case 88:
        return 13;
    case 32:
    case 96:
        return 11;
    default:
        return 4;
    }
}

} // namespace

TVissimSC::TVissimSC(TVissimSCList* AOwner, uint32_t ASC_No)
    : FOwner(AOwner), FSC_No(ASC_No), FVELXServerIP(kLocalHostName) {
    FAPWertList.SetOnLogMsg(
        [this](TLogLevelType l, const std::string& m) { FOwner->logMsg(l, m); });
}

TVissimSC::~TVissimSC() = default;

void TVissimSC::Log(TLogLevelType ALevel, const std::string& AText) const {
    FOwner->logMsg(ALevel, AText);
}

bool TVissimSC::Logs(TLogLevelType ALevel) const {
    return ALevel <= FOwner->LogLevel();
}

void TVissimSC::ReadDataFiles(const std::string& filename1, const std::string&) {
    TSC_XMLData record;
    record.FXMLDataFile = support::AnsiToWide(filename1);
    record.FSCNr = FSC_No;
    if (FOwner->StgMavo().ReadConfigurationFile(record, false) != 1) return;
    FZNr = static_cast<uint16_t>(record.FZNr);
    FFNr = static_cast<uint16_t>(record.FFNr);
    FRelknoten = static_cast<uint16_t>(record.FRelKnoten);
    FVELXServerIP = record.FVELXServerIP;
    FVELXServerPort = record.FVELXServerPort;
    FJavaMaxHeapSize = record.FJavaMaxHeapSize;
    FVELXServer = record.FVELXServer;
    FVELXServerMode = record.FVELXServerMode;
    Log(lltNotice,
        Format(support::Tr("Init Signalcontroller %d (ZNr: %d, FNR: %d, RelKnoten: %d)").c_str(),
               static_cast<int>(FSC_No), FZNr, FFNr, FRelknoten));
    Log(lltDebug, Format("VELX Server-IP: %s", FVELXServerIP.c_str()));
    Log(lltDebug, Format("VELX Server-Port: %d", FVELXServerPort));
    Log(lltDebug, Format("JavaMaxHeapSize: %d", FJavaMaxHeapSize));
    Log(lltDebug, Format("VELX Server: %s", FVELXServer.c_str()));
    Log(lltDebug, Format("VELX ServerMode: %d", static_cast<int>(FVELXServerMode)));
}

bool TVissimSC::Init() {
    try {
        FIsInit = false;
        TVELXServerValueList& servers = FOwner->VELXServerList();
        if (!servers.IsRunning(FVELXServerIP, FVELXServerPort)) {
            const bool setDataDir = FOwner->IsFirstSC(FSC_No) && !FOwner->HasZentrale();
            const int32_t result = FOwner->StgMavo().InitVELXService(
                FVELXServerIP, FVELXServerPort, FJavaMaxHeapSize, FVELXServer, FVELXServerMode,
                setDataDir, FOwner->Zentrale().ZentraleDataDir());
            servers.SetRunning(FVELXServerIP, FVELXServerPort, result >= 0 ? 1 : -1);
        }
        InitServerData();
        MapVissimObjects();
        if (FOwner->HasZentrale()) {
            FStgType = FOwner->Zentrale().Stgs().FindStgType(FZNr, FFNr, FRelknoten);
            if (FStgType) {
                SetIsZentraleWunsch(true);
                FStgType->SetVissimSC(this);
            }
        }
        LogMappings();
        if (TFrmVissimBT* panel = FOwner->FrmVissimBT()) panel->VissimSC2BT(true);
        return true;
    } catch (...) {
        return false;
    }
}

bool TVissimSC::InitServerData() {
    TDMStgMavo& client = FOwner->StgMavo();
    try {
        const std::string answer = client.RecieveTaskDaten(
            FVELXServerIP, FVELXServerPort, FZNr, FFNr, FRelknoten,
            SetTaskTemplate({"MeldungType", "WunschVektorType", "DetFlType", "OevTelegrammType",
                             "APWertZustType", "IstvektorProjType"}));
        Log(lltDebug, "SetTask-Response: " + answer);
        const std::optional<int32_t> id = answer.empty() ? std::nullopt : TaskNumberOf(answer);
        if (!id) return false;
        FTaskListID = *id;
        Log(lltInfo, Format("Task-ID: %d", FTaskListID));
        if (FTaskListID < 1) return false;

        const std::string objects =
            client.RecieveInitDaten(FVELXServerIP, FVELXServerPort, FZNr, FFNr, FRelknoten);
        Log(lltDebug, "Init-Response: " + objects);
        if (objects.empty()) return false;
        client.XMLDoc.LoadFromXML(objects);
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
            for (TKind& kind : kinds) {
                const pugi::xml_node outer = ChildByName(entry, kind.name);
                if (!outer) continue;
                ++kind.counter;
                const pugi::xml_node idNode = ChildByName(entry, "ID");
                const auto nr = idNode ? support::ParseInt64(NodeText(idNode)) : std::nullopt;
                if (!nr) throw std::runtime_error(std::string("ID: ") + NodeText(idNode));
                const pugi::xml_node inner = ChildByName(outer, kind.name);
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
            if (!support::SameText(e->Name(), name))
                Log(lltWarning, TrFormat("Unterschiedliche Detektornamen in MAVO+ und VISSIM",
                                         " (%s - %s)", e->Name().c_str(), name.c_str()));
        } else {
            e = FDetList.AddObj(nr, name);
        }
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
        if (e.IxMavo() == -1)
            Log(lltWarning,
                Format(
                    support::Tr("Die Signalgruppe %s (%d) existiert nicht in der MAVO+-Versorgung.")
                        .c_str(),
                    e.Name().c_str(), static_cast<int>(e.Nr())));
        if (e.IxVissim() == -1)
            Log(lltWarning,
                Format(support::Tr(
                           "Die Signalgruppe %s (%d) existiert nicht in der VISSIM-Versorgung.")
                           .c_str(),
                       e.Name().c_str(), static_cast<int>(e.Nr())));
    }
    for (int i = 0; i < FDetList.Count(); ++i) {
        const TMavoElement& e = *FDetList.GetMavoElement(i);
        Log(lltInfo, TrFormat("Detektor", ": %d - %s (%d)", static_cast<int>(e.Nr()),
                              e.Name().c_str(), static_cast<int>(e.ElementType())));
        if (e.IxMavo() == -1)
            Log(lltWarning,
                Format(support::Tr("Der Detektor %s (%d) existiert nicht in der MAVO+-Versorgung.")
                           .c_str(),
                       e.Name().c_str(), static_cast<int>(e.Nr())));
        if (e.IxVissim() == -1)
            Log(lltWarning,
                Format(support::Tr("Der Detektor %s (%d) existiert nicht in der VISSIM-Versorgung.")
                           .c_str(),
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
    Log(lltNotice, Format("SC %d (Sim=%.0f;tx=%.0f): %s %d -> %d", static_cast<int>(FSC_No),
                          FOwner->Sim_Time(), FMavoTx, support::Tr(ALabel).c_str(), AOld, ANew));
}

void TVissimSC::SetStateValue(TStateValue AWhich, uint8_t AValue) {
    if (FState[AWhich] == AValue) return;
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
    if (AExit) return msg + "{\"Exit\"}";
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
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, AValue);
    AOut.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

} // namespace

void TVissimSC::GetWunschStr(std::string& AOut) const {
    uint8_t w[kWunschCount];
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
    const std::size_t start = AOut.size();
    int last = -1;
    for (int i = 0; i < FDetList.Count(); ++i) {
        const TMavoElement& e = *FDetList.GetMavoElement(i);
        if (e.IxMavo() < 0 || e.IxVissim() < 0) continue;
        const uint32_t nr = e.Nr();
        const int32_t a = FOwner->Det_FrontEnds(FSC_No, nr);
        const int32_t b = FOwner->Det_RearEnds(FSC_No, nr);
        if (a <= 0 && b <= 0) continue;
        FSortedList.Clear();
        auto addEvents = [&](int32_t count, bool front) {
            for (int32_t k = 1; k <= count; ++k) {
                const double t = (front ? FOwner->Det_FrontEndTime(FSC_No, nr, k)
                                        : FOwner->Det_RearEndTime(FSC_No, nr, k)) +
                                 1.0;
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
            for (int i = 1; i < 8; ++i)
                if (f[i] != 0) lastNonZero = i;
            if (AOut.size() > start) AOut += '/';
            AppendInt(AOut, f[0]);
            for (int i = 1; i <= lastNonZero; ++i) {
                AOut += ';';
                AppendInt(AOut, f[i]);
            }
        } catch (const std::exception& e) {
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
        AppendInt(AOut, it == FWunschModifs.end() ? 0 : it->second);
    }
    AOut += '}';
}

bool TVissimSC::Run() {
    const std::string payload = BuildRunMessage(false);
    const std::string answer = FOwner->StgMavo().SendRunDaten(
        FVELXServerIP, FVELXServerPort, payload, FOwner->LogLevel(), lltError);
    return ApplyRunResponse(answer);
}

// ---- Run response ----

bool TVissimSC::AnswerPayload(const std::string& AAnswer, std::string_view& APayload) const {
    if (AAnswer.empty()) return false; // a failed send has been logged by the server client
    if (AAnswer.find("faultstring>") != std::string::npos) {
        Log(lltDebug, "Run-Response: " + AAnswer);
        Log(lltError, support::Tr("Fehler bei der Simulation") + ": " + AAnswer);
        return false;
    }
    APayload = Payload(AAnswer);
    if (Logs(lltDebug)) Log(lltDebug, "Run-Response: " + std::string(APayload));
    return true;
}

bool TVissimSC::ApplyRunResponse(const std::string& AAnswer) {
    try {
        std::string_view payload;
        if (!AnswerPayload(AAnswer, payload)) return false;
        const TResponseParts parts = SplitPayload(payload);
        if (parts.tx.empty()) return false;

        FMavoZeit = ToInt64(parts.time);
        try {
            // The server writes "." whatever the local decimal separator is.
            double tx = 0.0;
            const char* end = parts.tx.data() + parts.tx.size();
            const auto [ptr, ec] = std::from_chars(parts.tx.data(), end, tx);
            FMavoTx = ec == std::errc() && ptr == end && std::isfinite(tx) ? tx : 0.0;
            FOwner->SC_SetCycleSecond(FSC_No, FMavoTx);
        } catch (...) {
        }

        std::string_view ist = parts.ist;
        const TStateValue order[] = {svSammelstoerung, svBetriebsart,    svSignalProgramm,
                                     svKnotenEinAus,   svSondereingriff, svVAEinAus,
                                     svIVEinAus,       svOepnvEinAus,    svKoordinierung};
        int field = 0;
        for (int i = 0; i < 10; ++i) {
            // The last field takes the rest.
            const int64_t value = ToInt64(i == 9 ? ist : TakeUpTo(ist, ",;"));
            if (i == 1) {
                FZeitpunktLetzteAenderung = value;
                continue;
            }
            const TStateValue which = order[field++];
            SetStateValue(which, static_cast<uint8_t>(value & 0xFF));
            if (which == svSignalProgramm) FOwner->SC_SetProgramNumber(FSC_No, SignalProgramm());
        }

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
    } catch (...) {
        return false;
    }
}

bool TVissimSC::Exit() {
    const std::string payload = BuildRunMessage(true);
    const std::string answer = FOwner->StgMavo().SendRunDaten(
        FVELXServerIP, FVELXServerPort, payload, FOwner->LogLevel(), lltWarning);
    return ApplyExitResponse(answer);
}

bool TVissimSC::ApplyExitResponse(const std::string& AAnswer) {
    try {
        std::string_view payload;
        if (!AnswerPayload(AAnswer, payload)) return false;
        const TResponseParts parts = SplitPayload(payload);
        if (parts.tx.empty()) return false;
        std::string_view ist = parts.ist;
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
    std::string content = "<ID>0</ID><StgKennung>%s</StgKennung><Callback><URL>http://";
    content += kLocalHostName;
    content += ":9010</URL></Callback><Cycle><IntervallSec>60</IntervallSec></Cycle>";
    for (const char* type : AMessageTypes)
        content +=
            std::string("<TaskElement><MessageType>") + type + "</MessageType></TaskElement>";
    return TDMStgMavo::RequestText("SetTaskRequest", content);
}

std::optional<int32_t> TaskNumberOf(const std::string& AAnswer) {
    const std::size_t id = AAnswer.find("ID>");
    if (id == std::string::npos) return std::nullopt;
    const std::size_t end = AAnswer.find("</", id + 3);
    if (end == std::string::npos) return std::nullopt;
    return support::ParseInt32(AAnswer.substr(id + 3, end - id - 3)).value_or(0);
}

std::string RunHeader(int32_t ATaskListID, TDateTimeMs ANow, uint32_t AFrequency) {
    const std::string clock = std::to_string(ANow / 1000); // whole seconds, negative before 1970
    std::string header = std::to_string(ATaskListID) + ' ' + clock + ' ';
    AppendFixed0(header, static_cast<double>(AFrequency) / 10.0);
    return header + " 0:" + clock;
}

// ---- Calendar ----

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct TCivil {
    int64_t year;
    unsigned month, day;
};

TCivil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The locale's time separator, ":" where it has none.
const std::string& TimeSeparator() {
    static const std::string sep = [] {
        std::string s =
            support::LocaleInfoText(support::kLocaleUserDefault, support::kLocaleTimeSeparator);
        return s.empty() ? std::string(":") : s;
    }();
    return sep;
}

} // namespace

TDateTimeMs EncodeDateTimeMs(int year, int month, int day, int hour, int minute, int second,
                             int millisecond) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0))
        throw std::invalid_argument("invalid date");
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        throw std::invalid_argument("invalid time");
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000LL + millisecond;
}

std::string FormatStartTime(TDateTimeMs AValue) {
    int64_t days = AValue / 86400000;
    int64_t rest = AValue % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const TCivil c = CivilFromDays(days);
    const std::string& sep = TimeSeparator();
    return Format("%02u.%02u.%04lld %02lld%s%02lld%s%02lld.%lld", c.day, c.month,
                  static_cast<long long>(c.year), static_cast<long long>(rest / 3600000),
                  sep.c_str(), static_cast<long long>(rest / 60000 % 60), sep.c_str(),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
}

// ---- TVissimSCList ----------------------------------------------------------------------------

TVissimSCList::TVissimSCList() {
    FStgMavo = std::make_unique<TDMStgMavo>();
    FStgMavo->SetOnLogMsg([this](TLogLevelType l, const std::string& m) { logMsg(l, m); });
    support::EnsureQtApplication();
    FFrmVissimBT = std::make_unique<TFrmVissimBT>(this);
    FZentrale = std::make_unique<TVissimZentrale>(this);
    FVELXServerList = std::make_unique<TVELXServerValueList>();

    const std::vector<std::string> args = platform::HostCommandLine();
    FDebug = args.size() > 1 && support::SameText(args[1], "-DEBUG");

    auto start = std::make_unique<TFrmStart>(FFrmVissimBT.get(), true);
    TFrmStart* window = start.get();
    FStgMavo->SetStartProgress(window);
    // The server client must not reach the start window once the panel has closed it.
    QObject::connect(window, &QObject::destroyed,
                     [client = FStgMavo.get()] { client->SetStartProgress(nullptr); });
    FFrmVissimBT->SetStartWindow(std::move(start));
    if (!FDebug) window->show();
    window->Repaint();

    SetFlashTimer(0);
}

TVissimSCList::~TVissimSCList() {
    FVELXServerList.reset();
    FZentrale.reset();
    if (FFrmVissimBT) {
        FFrmVissimBT->SetIsCleanup(true);
        SaveBTSettings();
        FFrmVissimBT->close();
        FFrmVissimBT.reset();
    }
    FStgMavo.reset();
    // The base class then empties the function table and frees the remaining controllers.
}

bool TVissimSCList::HasZentrale() const {
    return FZentrale && FZentrale->IsZentrale();
}

TVissimSC* TVissimSCList::AddObj(uint32_t ASC_No) {
    auto sc = std::make_unique<TVissimSC>(this, ASC_No);
    TVissimSC* raw = sc.get();
    Add(std::move(sc));
    if (FFrmVissimBT) FFrmVissimBT->AddSC(ASC_No);
    return raw;
}

TVissimSC* TVissimSCList::GetVissimSC(int ix) const {
    return static_cast<TVissimSC*>(Item(ix));
}

int TVissimSCList::IndexBySC_No(uint32_t ASC_No) const {
    for (int i = 0; i < Count(); ++i)
        if (GetVissimSC(i)->SC_No() == ASC_No) return i;
    return -1;
}

TVissimSC* TVissimSCList::VissimSCBySC_No(uint32_t ASC_No) const {
    return GetVissimSC(IndexBySC_No(ASC_No));
}

bool TVissimSCList::IsFirstSC(uint32_t ASC_No) const {
    return Count() > 0 && GetVissimSC(0)->SC_No() == ASC_No;
}

bool TVissimSCList::IsLastSC(uint32_t ASC_No) const {
    return Count() > 0 && GetVissimSC(Count() - 1)->SC_No() == ASC_No;
}

bool TVissimSCList::InitList() {
    try {
        const std::string t = Sim_Time_of_Day();
        int hour = 0, minute = 0, second = 0, ms = 0;
        auto number = [](std::string_view s) { return support::ParseInt32(s).value_or(0); };
        if (t.size() == 10) {
            hour = number(std::string_view(t).substr(0, 2));
            minute = number(std::string_view(t).substr(3, 2));
            second = number(std::string_view(t).substr(6, 2));
            ms = number(std::string_view(t).substr(9, 1)); // the tenths digit, taken as is
        }
        const std::string d = std::to_string(Sim_Start_Date());
        int year = 1970, month = 1, day = 1;
        if (d.size() == 8) {
            year = number(std::string_view(d).substr(0, 4));
            month = number(std::string_view(d).substr(4, 2));
            day = number(std::string_view(d).substr(6, 2));
        }
        FSimStart = EncodeDateTimeMs(year, month, day, hour, minute, second, ms);
        FIsInit = true;
        FIsRun = false;
        logMsg(lltNotice, support::Tr("Startzeit") + ": " + FormatStartTime(FSimStart));
        return true;
    } catch (...) {
        return false;
    }
}

bool TVissimSCList::ReadDataFiles(uint32_t sc_no, const std::string& filename1,
                                  const std::string& filename2) {
    if (FStopSimu) return false;
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    if (!sc) sc = AddObj(sc_no);
    if (IsFirstSC(sc_no)) {
        const std::string name = support::AnsiToWide(filename1);
        // The simulator names files relative to its working directory, the network's folder.
        FVELXFile = platform::IsAbsolutePath(name)
                        ? name
                        : support::TrimWithBackslash(platform::CurrentDirectory()) + name;
        FLastBTSettings = LoadBTSettings(true);
    }
    sc->ReadDataFiles(filename1, filename2);
    FVELXServerList->AddNewStg(sc->VELXServerIP(), sc->VELXServerPort());
    if (IsFirstSC(sc_no)) {
        FZentrale->LoadSettings(FVELXFile);
        FZentrale->SetVELXServerIP(sc->VELXServerIP());
        FZentrale->SetVELXServerPort(sc->VELXServerPort());
        FZentrale->SetJavaMaxHeapSize(sc->JavaMaxHeapSize());
        FZentrale->SetVELXServer(sc->VELXServer());
        FZentrale->SetVELXServerMode(sc->VELXServerMode());
        if (HasZentrale())
            FVELXServerList->AddNewZentrale(FZentrale->VELXServerIP(), FZentrale->VELXServerPort());
    }
    return true;
}

bool TVissimSCList::Init(uint32_t sc_no) {
    if (FStopSimu) return false;
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    if (!sc) sc = AddObj(sc_no);
    return sc->Init();
}

bool TVissimSCList::Run(uint32_t sc_no) {
    if (FStopSimu) return false;
    TVissimSC* sc = VissimSCBySC_No(sc_no);
    if (!sc) return false;
    logMsgFmt(lltDebug, "RUN (Sc=%d)", static_cast<int>(sc_no));
    if (FIsRun)
        sc->ReadInputChannels();
    else
        FIsRun = true; // the first step after start-up reads no input channels
    const bool result = sc->Run();
    sc->SetWttValues();
    sc->SetOutputChannels();
    if (IsLastSC(sc_no)) logMsgFmt(lltDebug, "RUN end (Sim=%.1f)\r\n", Sim_Time());
    if (FFrmVissimBT && sc_no == FFrmVissimBT->BT_SC_No()) VissimSC2BT(sc);
    return result;
}

bool TVissimSCList::Clean(uint32_t sc_no) {
    const int ix = IndexBySC_No(sc_no);
    if (ix < 0) return false;
    TVissimSC* sc = GetVissimSC(ix);
    const bool result = sc->Exit();
    // The central's entry must not reach the freed controller.
    if (TStgType* entry = sc->StgType(); entry && entry->VissimSC() == sc)
        entry->SetVissimSC(nullptr);
    Delete(ix);
    return result;
}

std::string TVissimSCList::LoadBTSettings(bool AValue) {
    const std::string settings = FStgMavo->ReadBTSettings(FVELXFile);
    if (AValue) SetBTSettings(settings);
    return settings;
}

void TVissimSCList::SaveBTSettings() {
    if (FFrmVissimBT && !FVELXFile.empty())
        FStgMavo->WriteBTSettings(FVELXFile, FFrmVissimBT->GetSettings());
}

void TVissimSCList::SetBTSettings(const std::string& AValue) {
    if (FFrmVissimBT) FFrmVissimBT->SetSettings(AValue);
}

void TVissimSCList::logMsg(TLogLevelType ALogLevel, const std::string& AMsg) {
    if (ALogLevel > FLogLevel) return;
    const platform::TLocalTime now = platform::LocalTimeNow();
    const std::string& sep = TimeSeparator();
    std::string prefix =
        Format("%02d.%02d.%04d %02d%s%02d%s%02d%s%03d", now.day, now.month, now.year, now.hour,
               sep.c_str(), now.minute, sep.c_str(), now.second, sep.c_str(), now.millisecond);
    std::string message = AMsg;
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    if (ALogLevel == lltWarning) {
        prefix += " " + upper(support::Tr("Warnung"));
        platform::ReportToHost(ALogLevel, AMsg);
    }
    if (ALogLevel == lltError || ALogLevel == lltCritical) {
        prefix += " " + upper(support::Tr("Fehler"));
        std::vector<std::string> details;
        message = SetErrorMsg(AMsg, details);
        // A host that follows the protocol itself answers the error dialog in the user's place.
        const platform::HostAnswer host = platform::ReportToHost(ALogLevel, message);
        if (FShowError) {
            if (FFrmVissimBT) FFrmVissimBT->SetNormalFormStyle();
            bool showError = FShowError;
            const int result = host == platform::HostAnswer::None
                                   ? TDlgMessage::Execute(message, showError, &details)
                               : host == platform::HostAnswer::Stop ? TDlgMessage::mrCancel
                                                                    : TDlgMessage::mrOk;
            FShowError = showError;
            if (result == TDlgMessage::mrCancel) {
                FStopSimu = true;
                FShowError = false;
            }
            if (FFrmVissimBT) {
                FFrmVissimBT->RecoverFormStyle();
                FFrmVissimBT->MiNoShowError->setChecked(!FShowError);
            }
        }
        if (FFrmVissimBT && FFrmVissimBT->MiShowError->isChecked())
            ErrFileMessage(support::WideToAnsi(message));
    }
    if (FFrmVissimBT) FFrmVissimBT->AddProt(prefix + ": " + message);
}

void TVissimSCList::logMsgFmt(TLogLevelType ALogLevel, const char* AFormat, ...) {
    if (ALogLevel > FLogLevel) return;
    try {
        va_list args;
        va_start(args, AFormat);
        std::string text = support::FormatV(AFormat, args);
        va_end(args);
        logMsg(ALogLevel, text);
    } catch (...) {
        // A line that cannot be formatted is not logged.
    }
}

std::string TVissimSCList::SetErrorMsg(const std::string& AMsg,
                                       std::vector<std::string>& AMsgList) {
    const std::size_t lt = AMsg.find('<');
    const std::string s = lt == std::string::npos || lt == 0 ? AMsg : AMsg.substr(lt);
    try {
        TXMLDoc& doc = FStgMavo->XMLDoc;
        doc.LoadFromXML(s);
        const pugi::xml_node root = doc.DocumentElement();
        std::string fault = support::Tr("Fehler");
        std::string number, shortMessage;
        bool hasShort = false;
        for (pugi::xml_node child : root.children()) {
            if (child.type() != pugi::node_element) continue;
            if (LocalName(child) == "faultstring") fault = NodeText(child);
        }
        for (pugi::xml_node detail : root.children()) {
            if (detail.type() != pugi::node_element || LocalName(detail) != "detail") continue;
            for (pugi::xml_node entry : detail.children()) {
                for (pugi::xml_node field : entry.children()) {
                    if (field.type() != pugi::node_element) continue;
                    const std::string_view name = LocalName(field);
                    if (name == "Comment") {
                        std::string comment = NodeText(field);
                        std::erase(comment, '\n');
                        AMsgList.push_back(comment);
                    } else if (name == "No") {
                        number = NodeText(field);
                    } else if (name == "ShortMessage") {
                        shortMessage = NodeText(field);
                        hasShort = true;
                    }
                }
            }
            break;
        }
        doc.Deactivate();
        if (hasShort)
            return Format(support::Tr("Anwendungsfehler(%s) in MAVO+: %s").c_str(), number.c_str(),
                          shortMessage.c_str());
        return fault;
    } catch (...) {
        AMsgList.push_back(AMsg);
        return s;
    }
}

void TVissimSCList::SetFlashTimer(int32_t ASC_No) {
    if (!FFrmVissimBT) return;
    QTimer* timer = FFrmVissimBT->FlashTimer();
    timer->stop();
    if (ASC_No < 0) {
        timer->setInterval(1000);
        timer->start();
    } else {
        timer->setInterval(15000);
        timer->start();
        if (TFrmStart* start = FFrmVissimBT->StartWindow())
            start->SetProgress(
                Format(support::Tr("Initialisiere Signalcontroller %d...").c_str(), ASC_No));
    }
}

TDateTimeMs TVissimSCList::GetCurrentTime() const {
    return FSimStart + static_cast<TDateTimeMs>(std::trunc(Sim_Time())) * 1000;
}

bool TVissimSCList::IsServerExit() const {
    return FFrmVissimBT && FFrmVissimBT->BTProps().FVELXServer;
}

void TVissimSCList::ServerExit() {
    for (int i = 0; i < FVELXServerList->Count(); ++i) {
        try {
            TVELXServerValue* v = FVELXServerList->GetVELXServerValue(i);
            if (FStgMavo->CheckConnect(v->VELXServerIP(), v->VELXServerPort()))
                FStgMavo->ServerExit(v->VELXServerIP(), v->VELXServerPort(),
                                     support::Tr("VELX Server beenden"));
            v->SetRunCode(0);
        } catch (...) {
        }
    }
}

void TVissimSCList::VissimSC2BT(TVissimSC* AVissimSC) {
    if (!AVissimSC || !FFrmVissimBT) return;
    const uint32_t sc = AVissimSC->SC_No();
    const int32_t program = SC_ProgramNumber(sc);
    FFrmVissimBT->SetSimTime(Sim_Time());
    FFrmVissimBT->SetTx(SC_CycleSecond(sc));
    const int einAus = AVissimSC->KnotenEinAus() != 1 ? 0 : program >= 1 ? 2 : 1;
    FFrmVissimBT->SetVA_OeV_IV_Ko_BA(einAus, AVissimSC->VAEinAus(), AVissimSC->OepnvEinAus(),
                                     AVissimSC->IVEinAus(), AVissimSC->Koordinierung(),
                                     AVissimSC->Betriebsart());
    FFrmVissimBT->SetSzp(std::to_string(program));
}
