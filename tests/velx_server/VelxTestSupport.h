// Shared pieces of the VELX server tests: the test supply, run payloads as the coupling writes
// them, and decoders for run replies and fault documents.
#pragma once

#include "VelxServerProcess.h"

#include "server_client/StgMavoDM.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velxtest {

inline const std::string kHost = "127.0.0.1";

// Midnight of 18 June 2014 in seconds since 1970, the test clock's day.
inline constexpr int64_t kMidnight = 1403049600;

// Signal group codes of the run replies.
enum Code : int { kDark = 0, kGreen = 3, kFlashing = 8, kAmber = 12, kRed = 48, kRedAmber = 60 };

// The supply of the test controllers (7/1 and 7/2/3) and of the test central (7/0).
std::string TestSupply();

// Wishes in the order of the wish block: level, mode, program, node, VA, IV, public transport,
// coordination.
using Wishes = std::array<int, 8>;
// The coupling's initial wishes.
inline constexpr Wishes kDefaultWishes = {5, 1, 0, 2, 1, 0, 0, 0};

// One run payload: head, marker and, except for "Exit", the blocks ("Init" without AP values
// and modifications).
std::string Payload(int ATask, int64_t AClock, const std::string& AMarker,
                    const Wishes& AWishes = kDefaultWishes, const std::string& ADetectors = "",
                    const std::string& ATelegrams = "", const std::string& AApValues = "",
                    const std::string& AModifications = "");

// A run reply split as the coupling splits it.
struct RunReply {
    int64_t time = 0;
    std::string tx;
    std::vector<int64_t> ist;
    std::vector<int> sgr;
    std::string output;
    std::vector<int> phases;
    std::vector<int> ap;
    int Tx() const { return std::stoi(tx); }
};

// The text between the first ">" and the last "<" of a reply.
std::string InnerText(const std::string& AReply);
// Throws std::runtime_error (with the reply) when the reply is no well-formed run reply.
RunReply DecodeRunReply(const std::string& AReply);

// A fault document's parts; nothing when the text is no fault document.
struct FaultInfo {
    std::string faultstring;
    std::string no;
    std::string shortMessage;
    std::string comment;
};
std::optional<FaultInfo> DecodeFault(const std::string& AReply);

// A plain HTTP exchange with the server.
struct HttpReply {
    int status = 0;
    std::string body;
};
HttpReply Post(int APort, const std::string& APath, const std::string& ABody);
// The request element with the service namespace.
std::string Request(const std::string& ARoot, const std::string& AContent);

// The set-task templates of the coupling's controllers and central.
std::string ControllerTaskTemplate();
std::string CentralTaskTemplate();
// The task number in a set-task reply, as the coupling reads it; -1 when there is none.
int TaskNumber(const std::string& ASetTaskReply);

// Registers a unit through the server client and returns its task number (fails the test when
// there is none).
int RegisterTask(TDMStgMavo& AClient, int APort, int AZNr, int AFNr, int ARelKnoten = 0,
                 bool ACentral = false);

// A run exchange through the server client; throws when the reply is no run reply.
class UnitDriver {
  public:
    UnitDriver(TDMStgMavo& AClient, int APort, int ATask, int64_t AClock)
        : client_(&AClient), port_(APort), task_(ATask), clock_(AClock) {}
    int64_t Clock() const { return clock_; }
    void SetClock(int64_t AClock) { clock_ = AClock; }
    std::string Send(const std::string& AMarker, const Wishes& AWishes = kDefaultWishes,
                     const std::string& ADetectors = "", const std::string& ATelegrams = "",
                     const std::string& AApValues = "", const std::string& AModifications = "");
    RunReply Init(const Wishes& AWishes = kDefaultWishes) {
        return DecodeRunReply(Send("Init", AWishes));
    }
    // Advances the clock by ASeconds and sends a "Run" message.
    RunReply Run(const Wishes& AWishes = kDefaultWishes, const std::string& ADetectors = "",
                 const std::string& ATelegrams = "", const std::string& AApValues = "",
                 const std::string& AModifications = "", int ASeconds = 1);
    RunReply Exit() { return DecodeRunReply(Send("Exit")); }

  private:
    TDMStgMavo* client_;
    int port_;
    int task_;
    int64_t clock_;
};

} // namespace velxtest
