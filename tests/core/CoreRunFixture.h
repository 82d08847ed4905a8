// The core driven through its exports, as the controller library drives it, against a real HTTP
// server in the test process that plays the VELX server (optionally behind a fault-injecting
// forwarder).
#pragma once

#include "FakeVissim.h"
#include "RecordingWindows.h"
#include "tests/common/FaultProxy.h"
#include "tests/server_client/TestServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
void mavoInitVissimFkt(int32_t Index, void* fn);
void mavoReadDataFiles(uint32_t sc_no, const char* filename1, const char* filename2);
void mavoInit(uint32_t sc_no);
void mavoCalculate(uint32_t sc_no);
void mavoCleanup(uint32_t sc_no);
}

namespace coretest {

// The text between two markers of a request body.
std::string Between(const std::string& text, const std::string& open, const std::string& close);

// One object of an object list.
std::string Obj(uint32_t id, const std::string& kind, const std::string& name);

// What the scripted server answers.
struct Supply {
    std::string setTaskReply = "<SetTaskResponse><ID>7</ID></SetTaskResponse>";
    std::string taskList = "<GetTaskListResponse/>";
    std::string objectList;
    // The central (identity ZNr 9, FNr 0, task 70) and what it answers.
    int addUnitStatus = 200;
    std::string centralSetTaskReply = "<SetTaskResponse><ID>70</ID></SetTaskResponse>";
    std::string centralObjectList;
    std::function<std::string(const std::string& payload)> centralRun = [](const std::string&) {
        return std::string("<R>{}</R>");
    };
    std::function<std::string(const std::string& payload)> run = [](const std::string&) {
        return std::string("<R>5400:{12.5}{0,5390,1,2,1,0,1,0,0,1}{48/3}{}{}{}</R>");
    };
};

class CoreRun : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a fault-injecting forwarder between the core and the test server; the configuration
    // written afterwards names the forwarder.
    void UseProxy(testutil::FaultProxy::Rule rule);
    int ServerPort() const { return proxy_ ? proxy_->Port() : server_->port(); }

    // A configuration file with one entry per controller, all on the test server.
    void WriteConfig(const std::vector<uint32_t>& controllers, bool withCentral = false);
    // Loads the callbacks, reads the data files and initializes the controllers in this order.
    void StartUp(const std::vector<uint32_t>& controllers, bool withCentral = false);
    // Hands the callbacks over and reads the data files, without initializing.
    void ReadDataFiles(const std::vector<uint32_t>& controllers);

    // Run payloads of the controllers (central: of the central) in the order sent.
    std::vector<std::string> Payloads(bool central = false) const;
    // Requests to the server whose path ends with the text.
    std::vector<sctest::RecordedRequest> Requests(const std::string& pathEnd) const;
    std::vector<std::string> Protocol() const;
    bool ProtocolHas(const std::string& text) const;
    // Protocol lines holding the text.
    int ProtocolCount(const std::string& text) const;

    Supply supply_;
    std::string btSettings_; // the panel settings string of the configuration file, if any
    int serverMode_ = 1;     // VELXServerMode of the configuration file
    // Controllers on another server than the test server: their port (and server command).
    std::map<uint32_t, int> portOf_;
    std::string serverCommand_ = "javaw -jar /nonexistent/Zolquin.jar";
    std::unique_ptr<sctest::TestServer> server_;
    std::unique_ptr<testutil::FaultProxy> proxy_;
    std::filesystem::path dir_, oldDir_;
};

} // namespace coretest
