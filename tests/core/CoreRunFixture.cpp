/*
 * Implements the shared CoreRun fixture. SetUp starts a scripted test server that answers each
 * request from the Supply fields and moves the process into a fresh temporary directory. A body
 * mentioning ZNr 9 selects the central's replies, and any other body selects the controller
 * replies. StartUp writes config.xml, installs the callbacks and reads the data files, then calls
 * mavoInit for each controller, in that order. The helpers filter the server's recorded requests
 * and the panel's protocol. TearDown resets the supply and the proxy rule before cleaning up any
 * remaining controllers, then restores the directory and drops the proxy and the server.
 */
#include "CoreRunFixture.h"

#include "RecordingWindows.h"
#include "core/VissimSC.h"
#include "tests/common/TempDir.h"

#include <fstream>

namespace coretest {

// Returns the text between the first open and the next close after it. The result is empty if open
// is missing and runs to the end of text if close is missing. For example, "<Msg>a</Msg>" gives
// "a".
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t a = text.find(open);
    if (a == std::string::npos) return {};
    const std::size_t b = text.find(close, a + open.size());
    return text.substr(a + open.size(),
                       b == std::string::npos ? std::string::npos : b - a - open.size());
}

// Builds one object list entry with the kind tag nested twice around the name. For example, Obj(1,
// "Sgr", "K1") gives <Obj><ID>1</ID><Sgr><Sgr>K1</Sgr></Sgr></Obj>.
std::string Obj(uint32_t id, const std::string& kind, const std::string& name) {
    return "<Obj><ID>" + std::to_string(id) + "</ID><" + kind + "><" + kind + ">" + name + "</" +
           kind + "></" + kind + "></Obj>";
}

void CoreRun::SetUp() {
    Vissim().Clear();
    Windows().errors.clear();
    Windows().answer = nullptr;
    server_ = std::make_unique<sctest::TestServer>([this](const sctest::RecordedRequest& r) {
        sctest::ScriptedReply reply;
        // ZNr 9 matches the ZentraleZNr that WriteConfig writes, so these requests are the
        // central's.
        const bool central = r.body.find("<ZNr>9</ZNr>") != std::string::npos;
        const std::string payload = Between(r.body, "<Msg>", "</Msg>");
        if (r.path.ends_with("getTaskList"))
            reply.body = supply_.taskList;
        else if (r.path.ends_with("setTask"))
            reply.body = central ? supply_.centralSetTaskReply : supply_.setTaskReply;
        else if (r.path.ends_with("addUnit"))
            reply.status = supply_.addUnitStatus;
        else if (r.path.ends_with("getObjectList"))
            reply.body = "<ObjectListResponse>" +
                         (central ? supply_.centralObjectList : supply_.objectList) +
                         "</ObjectListResponse>";
        else if (r.path.ends_with("putMessage"))
            reply.body =
                payload.starts_with("70 ") ? supply_.centralRun(payload) : supply_.run(payload);
        // Paths not listed above get a default-constructed reply.
        return reply;
    });
    namespace fs = std::filesystem;
    // The test name in the directory name keeps each test's directory distinct. Changing into it
    // makes the relative config.xml resolve there.
    dir_ = testutil::MakeUniqueDirectory(
        std::string("mavo_core_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        fs::temp_directory_path());
    oldDir_ = fs::current_path();
    fs::current_path(dir_);
}

void CoreRun::TearDown() {
    // The test's own replies and rules may refer to its locals, which are gone by now.
    supply_ = Supply();
    // The proxy rule is cleared before cleanup for the same reason, because cleanup still sends
    // requests.
    if (proxy_) proxy_->SetRule(nullptr);
    // Cleanup always targets entry 0 because cleanup removes it. The null check ends the loop once
    // the last cleanup has removed the list.
    if (ActiveVissimSCList())
        for (int i = ActiveVissimSCList()->Count() - 1; i >= 0 && ActiveVissimSCList(); --i)
            mavoCleanup(ActiveVissimSCList()->GetVissimSC(0)->SC_No());
    // The process leaves the directory before it is removed.
    std::filesystem::current_path(oldDir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // The proxy was created with the server's port, so it is dropped first.
    proxy_.reset();
    server_.reset();
}

void CoreRun::UseProxy(testutil::FaultProxy::Rule rule) {
    proxy_ = std::make_unique<testutil::FaultProxy>(server_->port(), std::move(rule));
}

void CoreRun::WriteConfig(const std::vector<uint32_t>& controllers, bool withCentral) {
    std::ofstream out(dir_ / "config.xml");
    out << "<MavoConfig>";
    // BTSettings is written only when it is set.
    if (!btSettings_.empty()) out << "<BTSettings>" << btSettings_ << "</BTSettings>";
    out << "<VELXServerMode>" << serverMode_ << "</VELXServerMode>";
    if (withCentral)
        out << "<Zentrale><UseZentrale>true</UseZentrale><ZentraleZNr>9</ZentraleZNr>"
               "<ZentraleFNr>0</ZentraleFNr></Zentrale>";
    for (uint32_t sc : controllers)
        out << "<SignalControl><SCNr>" << sc << "</SCNr><ZNr>1</ZNr><FNr>" << sc
            << "</FNr><RelKnoten>0</RelKnoten><VELXServerIP>127.0.0.1</VELXServerIP>"
            << "<VELXServerPort>" << (portOf_.count(sc) ? portOf_.at(sc) : ServerPort())
            << "</VELXServerPort>"
            // By default a server that is not there is never started: the tests' server
            // answers or nothing does.
            << "<VELXServer>" << serverCommand_ << "</VELXServer></SignalControl>";
    out << "</MavoConfig>";
}

void CoreRun::StartUp(const std::vector<uint32_t>& controllers, bool withCentral) {
    WriteConfig(controllers, withCentral);
    ReadDataFiles(controllers);
    for (uint32_t sc : controllers)
        mavoInit(sc);
}

void CoreRun::ReadDataFiles(const std::vector<uint32_t>& controllers) {
    // The callbacks are installed before every read, so any a test removed with nullptr return on
    // the next ReadDataFiles.
    coretest::InstallCallbacks(
        [](uint32_t i, void* fn) { mavoInitVissimFkt(static_cast<int32_t>(i), fn); });
    for (uint32_t sc : controllers)
        mavoReadDataFiles(sc, "config.xml", "config.xml");
}

std::vector<sctest::RecordedRequest> CoreRun::Requests(const std::string& pathEnd) const {
    std::vector<sctest::RecordedRequest> out;
    for (const auto& r : server_->requests())
        if (r.path.ends_with(pathEnd)) out.push_back(r);
    return out;
}

std::vector<std::string> CoreRun::Payloads(bool central) const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) {
        if (!r.path.ends_with("putMessage")) continue;
        const std::string payload = Between(r.body, "<Msg>", "</Msg>");
        // Central payloads are told apart from the others by the "70 " prefix, the same one SetUp
        // routes by.
        if (payload.starts_with("70 ") == central) out.push_back(payload);
    }
    return out;
}

std::vector<std::string> CoreRun::Protocol() const {
    std::vector<std::string> lines;
    // The protocol is empty when no list is active or no panel exists, so after the last cleanup
    // it reads as empty.
    if (ActiveVissimSCList() && Windows().panel) lines = Windows().panel->protocol;
    return lines;
}

bool CoreRun::ProtocolHas(const std::string& text) const {
    return ProtocolCount(text) > 0;
}

int CoreRun::ProtocolCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : Protocol())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

} // namespace coretest
