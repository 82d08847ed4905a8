/*
 * Helpers for tests that talk to the VELX server. They provide a fixed supply document, build run
 * payloads, decode run and fault replies, post raw HTTP, and register tasks through TDMStgMavo. A
 * test first calls RegisterTask to get a task number. UnitDriver then keeps that task and a clock:
 * each Run advances the clock, formats a payload with Payload, sends it through the client and
 * parses the answer with DecodeRunReply.
 */
#include "VelxTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <csignal>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace velxtest {
namespace {

// A server that refuses a request may close the connection while the client still sends; the
// HTTP client of the tests then must see a failed write, not die of SIGPIPE.
[[maybe_unused]] const bool kSigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

} // namespace

// The central attaches three controllers with znr 7: fnr 1, fnr 2 with relKnoten 3, and fnr 9,
// which has no Controller element in this supply. The ampersand in a name is written as &amp; so
// the XML stays well formed.
std::string TestSupply() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<VelxSupply>
  <Controller znr="7" fnr="1" name="T1 Teststraße" defaultPlan="1">
    <PartialNode number="1" name="TK1"/>
    <SignalGroup number="1" name="K1" partialNode="1"/>
    <SignalGroup number="2" name="K2 &amp; Rad" partialNode="1" off="flashing"/>
    <SignalGroup number="21" name="F1" amber="0" redAmber="0"/>
    <Detector number="11" name="D11" signalGroup="1"/>
    <Detector number="12" name="D12"/>
    <Detector number="21" name="D21" signalGroup="2"/>
    <Plan number="1" name="SP1" cycle="40" offset="5">
      <Green signalGroup="1" start="0" end="15" maxExtension="3"/>
      <Green signalGroup="2" start="20" end="32" maxExtension="2"/>
      <Green signalGroup="21" start="20" end="30"/>
      <Stage number="1" start="0"/>
      <Stage number="2" start="20"/>
    </Plan>
    <Plan number="2" name="SP2" cycle="50">
      <Green signalGroup="1" start="0" end="20" maxExtension="3"/>
      <Green signalGroup="2" start="25" end="40"/>
      <Green signalGroup="21" start="25" end="35"/>
      <Stage number="1" start="0"/>
      <Stage number="2" start="25"/>
    </Plan>
    <APValue number="1" name="AP1" value="7"/>
    <APValue number="2" name="AP2"/>
    <PhaseValue number="1" name="Phase" kind="stage"/>
    <PhaseValue number="2" name="Phasensekunde" kind="stageSecond"/>
    <PhaseValue number="3" name="TX" kind="cycleSecond"/>
    <PhaseValue number="4" name="SP" kind="program"/>
    <Modification number="1" name="M1" apValue="2" on="5" off="0"/>
    <Modification number="2" name="M2"/>
    <CallPoint number="101" name="MP101" signalGroup="1" maxExtension="6"/>
    <CallPoint number="102" name="MP102" signalGroup="1" type="checkOut"/>
  </Controller>
  <Controller znr="7" fnr="2" relKnoten="3" name="T2">
    <SignalGroup number="5" name="K5"/>
    <Plan number="1" cycle="30"><Green signalGroup="5" start="0" end="10"/></Plan>
  </Controller>
  <Central znr="7" fnr="0" name="Testzentrale">
    <AttachedController znr="7" fnr="1"/>
    <AttachedController znr="7" fnr="2" relKnoten="3"/>
    <AttachedController znr="7" fnr="9"/>
    <Switch at="00:00" program="1"/>
    <Switch at="06:00" program="2" coordinated="true" actuated="true" publicTransport="true"/>
    <Switch at="20:00" node="off"/>
    <Switch at="22:30:30" individualTraffic="false" mode="3" level="1"/>
  </Central>
</VelxSupply>
)";
}

// For task 3, clock 100, marker "Run" and wishes {"a","b"}, the result is 3 100 1
// 0:100{"Run"}{a;b}{det}{tel}{ap}{mod}.
std::string Payload(int ATask, int64_t AClock, const std::string& AMarker, const Wishes& AWishes,
                    const std::string& ADetectors, const std::string& ATelegrams,
                    const std::string& AApValues, const std::string& AModifications) {
    std::ostringstream s;
    s << ATask << ' ' << AClock << " 1 0:" << AClock << "{\"" << AMarker << "\"}";
    // An "Exit" payload ends after the marker and drops every other field.
    if (AMarker == "Exit") return s.str();
    s << '{';
    for (std::size_t i = 0; i < AWishes.size(); ++i)
        s << (i ? ";" : "") << AWishes[i];
    s << "}{" << ADetectors << "}{" << ATelegrams << '}';
    // Only "Run" carries the AP value and modification fields; other markers end after the
    // telegram field.
    if (AMarker == "Run") s << '{' << AApValues << "}{" << AModifications << '}';
    return s.str();
}

// Takes everything between the first '>' and the last '<', so for "<a>x</a>" it gives "x". Without
// such a pair the result is empty.
std::string InnerText(const std::string& AReply) {
    const std::size_t first = AReply.find('>');
    const std::size_t last = AReply.rfind('<');
    if (first == std::string::npos || last == std::string::npos || last <= first) return {};
    return AReply.substr(first + 1, last - first - 1);
}

namespace {

// Splits on ASep and parses each item with stoll, so "3/4" gives {3,4} and an empty text gives
// none. A non-numeric item makes stoll throw.
template <typename T> std::vector<T> Numbers(const std::string& AText, char ASep) {
    std::vector<T> out;
    if (AText.empty()) return out;
    std::stringstream s(AText);
    std::string item;
    while (std::getline(s, item, ASep))
        out.push_back(static_cast<T>(std::stoll(item)));
    // getline yields no empty item after a final separator, so "3/" would parse as {3}; this check
    // rejects that form.
    if (AText.back() == ASep) throw std::runtime_error("trailing separator in " + AText);
    return out;
}

} // namespace

RunReply DecodeRunReply(const std::string& AReply) {
    // The reply has the form time:{tx}{state}{groups}{output}{phases}{ap}. The time may be
    // negative, tx holds only digits and dots, and no field may contain braces.
    static const std::regex form(
        R"(^(-?[0-9]+):\{([0-9.]+)\}\{([^{}]*)\}\{([^{}]*)\}\{([^{}]*)\}\{([^{}]*)\}\{([^{}]*)\}$)");
    const std::string inner = InnerText(AReply);
    std::smatch m;
    if (!std::regex_match(inner, m, form)) throw std::runtime_error("no run reply: " + AReply);
    RunReply r;
    r.time = std::stoll(m[1].str());
    r.tx = m[2].str();
    r.ist = Numbers<int64_t>(m[3].str(), ',');
    r.sgr = Numbers<int>(m[4].str(), '/');
    r.output = m[5].str();
    r.phases = Numbers<int>(m[6].str(), '/');
    r.ap = Numbers<int>(m[7].str(), '/');
    // A valid state vector holds exactly ten comma-separated numbers; any other count throws.
    if (r.ist.size() != 10) throw std::runtime_error("state vector without ten fields: " + AReply);
    return r;
}

std::optional<FaultInfo> DecodeFault(const std::string& AReply) {
    // The coupling reads the document from its first "<" on.
    const std::size_t lt = AReply.find('<');
    if (lt == std::string::npos) return std::nullopt;
    pugi::xml_document doc;
    // Text before the first '<' is skipped, and a document that does not parse gives nothing.
    if (!doc.load_string(AReply.c_str() + lt)) return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node faultstring = root.child("faultstring");
    const pugi::xml_node detail = root.child("detail");
    // Only the first child of detail is read. A missing No, ShortMessage or Comment element
    // becomes an empty string in FaultInfo.
    if (!faultstring || !detail || !detail.first_child()) return std::nullopt;
    const pugi::xml_node entry = detail.first_child();
    return FaultInfo{faultstring.text().get(), entry.child("No").text().get(),
                     entry.child("ShortMessage").text().get(), entry.child("Comment").text().get()};
}

// Any HTTP status, including an error status, is returned to the caller. Only a missing answer
// throws, for example a failed connection or no reply within the 10 s read timeout.
HttpReply Post(int APort, const std::string& APath, const std::string& ABody) {
    httplib::Client client(kHost, APort);
    client.set_read_timeout(10, 0);
    auto res = client.Post(APath.c_str(), ABody, "text/xml;charset=\"utf-8\"");
    if (!res) throw std::runtime_error("no answer to " + APath);
    return HttpReply{res->status, res->body};
}

std::string Request(const std::string& ARoot, const std::string& AContent) {
    return TDMStgMavo::RequestText(ARoot, AContent);
}

namespace {

// Each message type becomes one TaskElement after the fixed ID, StgKennung, callback URL and 60 s
// interval.
std::string TaskTemplate(const std::vector<std::string>& ATypes) {
    std::string content = "<ID>0</ID><StgKennung>%s</StgKennung><Callback><URL>"
                          "http://localhost:9010</URL></Callback><Cycle><IntervallSec>60"
                          "</IntervallSec></Cycle>";
    for (const auto& t : ATypes)
        content += "<TaskElement><MessageType>" + t + "</MessageType></TaskElement>";
    return Request("SetTaskRequest", content);
}

} // namespace

// A controller task subscribes to six message types; a central task uses only MeldungType.
std::string ControllerTaskTemplate() {
    return TaskTemplate({"MeldungType", "WunschVektorType", "DetFlType", "OevTelegrammType",
                         "APWertZustType", "IstvektorProjType"});
}

std::string CentralTaskTemplate() {
    return TaskTemplate({"MeldungType"});
}

// Reads the number between the first "ID>" and the next "</". A reply without both markers, or
// with no leading digits, gives -1.
int TaskNumber(const std::string& ASetTaskReply) {
    const std::size_t id = ASetTaskReply.find("ID>");
    if (id == std::string::npos) return -1;
    const std::size_t end = ASetTaskReply.find("</", id);
    if (end == std::string::npos) return -1;
    try {
        return std::stoi(ASetTaskReply.substr(id + 3, end - id - 3));
    } catch (const std::exception&) {
        return -1;
    }
}

int RegisterTask(TDMStgMavo& AClient, int APort, int AZNr, int AFNr, int ARelKnoten,
                 bool ACentral) {
    const std::string reply =
        AClient.RecieveTaskDaten(kHost, APort, AZNr, AFNr, ARelKnoten,
                                 ACentral ? CentralTaskTemplate() : ControllerTaskTemplate());
    const int task = TaskNumber(reply);
    // EXPECT_GE does not stop the test, so a failed registration still returns -1 to the caller.
    EXPECT_GE(task, 1) << reply;
    return task;
}

std::string UnitDriver::Send(const std::string& AMarker, const Wishes& AWishes,
                             const std::string& ADetectors, const std::string& ATelegrams,
                             const std::string& AApValues, const std::string& AModifications) {
    return client_->SendRunDaten(
        kHost, port_,
        Payload(task_, clock_, AMarker, AWishes, ADetectors, ATelegrams, AApValues, AModifications),
        lltInfo, lltError);
}

RunReply UnitDriver::Run(const Wishes& AWishes, const std::string& ADetectors,
                         const std::string& ATelegrams, const std::string& AApValues,
                         const std::string& AModifications, int ASeconds) {
    // The clock advances before sending, so the payload carries the new time; a run with ASeconds
    // 1 from clock 100 sends 101.
    clock_ += ASeconds;
    return DecodeRunReply(Send("Run", AWishes, ADetectors, ATelegrams, AApValues, AModifications));
}

} // namespace velxtest
