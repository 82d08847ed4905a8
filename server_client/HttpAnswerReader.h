// Reads one HTTP/1.1 answer from the bytes of a connection as they come, with Boost.Beast's
// parser, within limits that are checked before the memory is taken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class THttpAnswerReader {
  public:
    // The head of an answer (status line and header fields) at most.
    static constexpr std::size_t kHeadLimit = 64 * 1024;
    // The body of an answer at most. The largest answers are object lists: a few kilobytes per
    // controller, some ten kilobytes for the largest supply seen; this leaves a wide margin.
    static constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;

    enum class TState {
        NeedMore, // the answer is not complete yet
        Done,     // the answer is complete
        Failed    // the bytes are no answer this reader takes; Error() says why
    };

    explicit THttpAnswerReader(std::size_t AHeadLimit = kHeadLimit,
                               std::size_t ABodyLimit = kBodyLimit);
    ~THttpAnswerReader();
    THttpAnswerReader(const THttpAnswerReader&) = delete;
    THttpAnswerReader& operator=(const THttpAnswerReader&) = delete;

    // Ready for the next answer on the same connection; the buffer is kept.
    void Reset();

    // Room for ASize bytes to receive into; Commit then hands over how many came.
    char* Room(std::size_t ASize);
    TState Commit(std::size_t ACount);
    // Room and Commit for bytes that are there already.
    TState Feed(std::string_view ABytes);
    // The other side has closed the connection: no further bytes.
    TState End();

    TState State() const { return FState; }
    // Not a single byte has come.
    bool Nothing() const { return FNothing; }
    // Once Done: the status, the body and whether the connection can carry the next request
    // (not when the answer ends it, or when bytes follow that nobody asked for).
    long Status() const { return FStatus; }
    std::string TakeBody() { return std::move(FBody); }
    bool KeepAlive() const { return FKeepAlive; }
    // Once Failed: what is wrong with the answer.
    const std::string& Error() const { return FError; }

  private:
    void Restart();
    TState Parse();
    TState Fail(std::string AError);

    struct TParser;
    std::unique_ptr<TParser> FParser;
    std::size_t FHeadLimit;
    std::size_t FBodyLimit;
    std::string FBuffer; // bytes received and not yet taken by the parser: [FBegin, FEnd)
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    std::size_t FLineChecked = 0; // bytes of the head already looked at for bare line feeds
    TState FState = TState::NeedMore;
    bool FNothing = true;
    long FStatus = 0;
    std::string FBody;
    bool FKeepAlive = false;
    std::string FError;
};
