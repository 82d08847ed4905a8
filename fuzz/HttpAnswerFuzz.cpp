// The transport's reader of HTTP answers, over raw bytes as a server may send them, in pieces.
// The first byte chooses how the rest is cut into pieces; however it is cut, the reader must come
// to the same result as with all bytes at once, and never hold more than its limits allow.
#include "server_client/HttpAnswerReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct TResult {
    THttpAnswerReader::TState State;
    long Status;
    std::string Body;
    bool KeepAlive;
    std::string Error;
};

// Feeds the bytes in pieces of APiece bytes (all at once for 0), then the end of the connection
// unless the answer is complete before.
TResult Read(std::string_view ABytes, std::size_t APiece) {
    THttpAnswerReader reader;
    THttpAnswerReader::TState state = THttpAnswerReader::TState::NeedMore;
    const std::size_t step = APiece == 0 ? ABytes.size() : APiece;
    for (std::size_t at = 0; at < ABytes.size() && state == THttpAnswerReader::TState::NeedMore;
         at += step)
        state = reader.Feed(ABytes.substr(at, step));
    if (state == THttpAnswerReader::TState::NeedMore) state = reader.End();
    TResult result{state, reader.Status(), reader.TakeBody(), reader.KeepAlive(), reader.Error()};
    if (result.Body.size() > THttpAnswerReader::kBodyLimit) std::abort();
    if (state == THttpAnswerReader::TState::Failed && result.Error.empty()) std::abort();
    if (state == THttpAnswerReader::TState::Done && (result.Status < 100 || result.Status > 599))
        std::abort();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 17;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const TResult whole = Read(bytes, 0);
    if (piece == 0) return 0;
    const TResult cut = Read(bytes, piece);
    // A complete answer is the same however its bytes came; a failure stays a failure.
    if (whole.State == THttpAnswerReader::TState::Done &&
        cut.State == THttpAnswerReader::TState::Done &&
        (whole.Status != cut.Status || whole.Body != cut.Body))
        std::abort();
    if ((whole.State == THttpAnswerReader::TState::Done) !=
        (cut.State == THttpAnswerReader::TState::Done))
        std::abort();
    return 0;
}
