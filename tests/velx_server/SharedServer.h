// A VELX server shared by the tests of one suite: started in SetUpTestSuite, stopped in
// TearDownTestSuite. A failed start fails every test of the suite with the server's log.
#pragma once

#include "VelxServerProcess.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velxtest {

class SharedServer {
  public:
    // Starts a server whose data directory holds ASupply as its supply file; AOptions are
    // further JVM options, e.g. properties of the server.
    void StartWithSupply(const std::string& AName, const std::string& ASupply,
                         const std::vector<std::string>& AOptions = {}) {
        try {
            dir_ = std::make_unique<TempDir>(AName);
            dir_->Write("velx_supply.xml", ASupply);
            std::vector<std::string> options = VelxServerProcess::QuickStartOptions();
            options.insert(options.end(), AOptions.begin(), AOptions.end());
            server_ = std::make_unique<VelxServerProcess>(dir_->Path(), AName, options);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    // Starts a server on an existing data directory.
    void StartInDirectory(const std::string& AName, const std::string& ADataDir) {
        try {
            server_ = std::make_unique<VelxServerProcess>(ADataDir, AName,
                                                          VelxServerProcess::QuickStartOptions());
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    // Stops the server; after a failed test its log stays in the build tree.
    void Stop() {
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        if (server_ && suite && suite->failed_test_count() > 0) {
            server_->KeepLog();
            std::cerr << "VELX server log: " << server_->LogPath() << "\n";
        }
        server_.reset();
        dir_.reset();
    }
    // For SetUp: true when the server runs; otherwise records the failure.
    bool Check() const {
        if (!server_) ADD_FAILURE() << "no VELX server: " << error_;
        return server_ != nullptr;
    }
    int Port() const { return server_->Port(); }
    const std::string& DataDir() const { return dir_->Path(); }
    VelxServerProcess& Process() { return *server_; }

  private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<VelxServerProcess> server_;
    std::string error_;
};

} // namespace velxtest
