// Pieces the fuzz harnesses share: a transport that answers from the input instead of a server,
// and a controller list without windows to hand answers to.
#pragma once

#include "server_client/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TVissimSC;
class TVissimSCList;

namespace fuzz {

// Answers every request with what the function gives for its URL (status 200).
class TInputTransport : public THttpClient {
  public:
    using TAnswer = std::function<std::string(const std::string& AUrl)>;
    explicit TInputTransport(TAnswer AAnswer) : FAnswer(std::move(AAnswer)) {}
    THttpResponse Post(const std::string& AUrl, const std::string&, long) override {
        return {200, FAnswer(AUrl)};
    }

  private:
    TAnswer FAnswer;
};

std::string Text(const uint8_t* AData, std::size_t ASize);

// The one controller list of the harness: no panel, no error dialog, the simulator's signal
// group and record callbacks installed (they do nothing).
TVissimSCList& List();

// A controller 1 with signal groups, detectors, phase and AP values known to both sides, freshly
// created for each input.
TVissimSC& FreshController();

} // namespace fuzz
