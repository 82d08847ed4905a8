#include "HttpAnswerReader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cstring>
#include <optional>

namespace http = boost::beast::http;

namespace {

using TBeastParser = http::response_parser<http::string_body>;

// "64 KB", "16 MB": a limit as a person reads it.
std::string SizeText(std::size_t ABytes) {
    if (ABytes >= 1024 * 1024 && ABytes % (1024 * 1024) == 0)
        return std::to_string(ABytes / (1024 * 1024)) + " MB";
    if (ABytes >= 1024 && ABytes % 1024 == 0) return std::to_string(ABytes / 1024) + " KB";
    return std::to_string(ABytes) + " bytes";
}

} // namespace

struct THttpAnswerReader::TParser {
    std::optional<TBeastParser> Beast;
};

THttpAnswerReader::THttpAnswerReader(std::size_t AHeadLimit, std::size_t ABodyLimit)
    : FParser(std::make_unique<TParser>()), FHeadLimit(AHeadLimit), FBodyLimit(ABodyLimit) {
    Restart();
}

THttpAnswerReader::~THttpAnswerReader() = default;

void THttpAnswerReader::Reset() {
    FBegin = FEnd = 0;
    FState = TState::NeedMore;
    FNothing = true;
    FStatus = 0;
    FBody.clear();
    FKeepAlive = false;
    FError.clear();
    Restart();
}

void THttpAnswerReader::Restart() {
    TBeastParser& parser = FParser->Beast.emplace();
    parser.header_limit(static_cast<std::uint32_t>(FHeadLimit));
    parser.body_limit(static_cast<std::uint64_t>(FBodyLimit));
    // The head alone first: parsing on into the body in the same call loses the error of a
    // length past the limit (and would take the memory for it), as Boost 1.74 has it.
    parser.eager(false);
    FLineChecked = FBegin;
}

char* THttpAnswerReader::Room(std::size_t ASize) {
    // What the parser has taken goes, so that the buffer holds at most the unread rest.
    if (FBegin > 0 && (FBegin == FEnd || FBegin >= FBuffer.size() / 2)) {
        std::memmove(FBuffer.data(), FBuffer.data() + FBegin, FEnd - FBegin);
        FLineChecked = FLineChecked > FBegin ? FLineChecked - FBegin : 0;
        FEnd -= FBegin;
        FBegin = 0;
    }
    if (FBuffer.size() < FEnd + ASize) FBuffer.resize(FEnd + ASize);
    return FBuffer.data() + FEnd;
}

THttpAnswerReader::TState THttpAnswerReader::Commit(std::size_t ACount) {
    FEnd += std::min(ACount, FBuffer.size() - FEnd);
    if (ACount > 0) FNothing = false;
    if (FState != TState::NeedMore) {
        // Bytes after a whole answer answer nothing that was asked: the connection is not
        // used again.
        if (FState == TState::Done && ACount > 0) FKeepAlive = false;
        return FState;
    }
    return Parse();
}

THttpAnswerReader::TState THttpAnswerReader::Feed(std::string_view ABytes) {
    std::memcpy(Room(ABytes.size()), ABytes.data(), ABytes.size());
    return Commit(ABytes.size());
}

THttpAnswerReader::TState THttpAnswerReader::Fail(std::string AError) {
    FError = std::move(AError);
    FBody.clear();
    FKeepAlive = false;
    FState = TState::Failed;
    return FState;
}

THttpAnswerReader::TState THttpAnswerReader::Parse() {
    for (;;) {
        TBeastParser& parser = *FParser->Beast;
        if (!parser.is_header_done()) {
            // The parser waits for CR LF CR LF: lines that end in a bare LF would keep it
            // waiting until the deadline. Each byte of the head is looked at once.
            // The body after the head may hold any bytes.
            for (std::size_t i = std::max(FLineChecked, FBegin); i < FEnd; ++i) {
                if (FBuffer[i] != '\n') continue;
                if (i == FBegin || FBuffer[i - 1] != '\r')
                    return Fail("Invalid HTTP answer from server: a line of its head ends in a "
                                "bare LF instead of CR LF");
                if (i >= FBegin + 3 && FBuffer[i - 2] == '\n' && FBuffer[i - 3] == '\r') break;
            }
            FLineChecked = FEnd;
        }
        // Boost 1.74's parser wants at least five bytes ("0\r\n\r\n") in front of it while a
        // last chunk waits for the end of its trailer; every rest of a chunked body is that long,
        // so fewer bytes wait for more.
        if (parser.is_header_done() && parser.chunked() && FEnd - FBegin < 5)
            return TState::NeedMore;
        boost::beast::error_code ec;
        const std::size_t used =
            parser.put(boost::asio::const_buffer(FBuffer.data() + FBegin, FEnd - FBegin), ec);
        FBegin += used;
        if (!ec && parser.is_header_done() && !parser.eager()) {
            // Three digits are no status yet: an HTTP status lies between 100 and 599.
            if (const unsigned status = parser.get().result_int(); status < 100 || status > 599)
                return Fail("Invalid HTTP answer from server: status " + std::to_string(status));
            parser.eager(true);
        }
        if (ec == http::error::need_more) {
            if (used == 0) return TState::NeedMore;
            continue;
        }
        if (ec == http::error::header_limit)
            return Fail("The head of the server's answer is longer than " + SizeText(FHeadLimit) +
                        ", the most this client reads");
        if (ec == http::error::body_limit)
            return Fail("The server's answer is longer than " + SizeText(FBodyLimit) +
                        ", the most this client reads");
        if (ec) return Fail("Invalid HTTP answer from server: " + ec.message());
        if (!parser.is_done()) {
            if (used == 0 || FBegin == FEnd) return TState::NeedMore;
            continue;
        }
        const unsigned status = parser.get().result_int();
        if (status / 100 == 1) {
            // An interim answer: the real one follows. A change of protocol nobody asked for
            // would leave nothing to read.
            if (status == 101)
                return Fail("Invalid HTTP answer from server: 101 Switching Protocols, which "
                            "was not asked for");
            Restart();
            continue;
        }
        FStatus = static_cast<long>(status);
        FKeepAlive = parser.keep_alive() && FBegin == FEnd;
        FBody = std::move(parser.get().body());
        FState = TState::Done;
        return FState;
    }
}

THttpAnswerReader::TState THttpAnswerReader::End() {
    if (FState != TState::NeedMore) {
        FKeepAlive = false;
        return FState;
    }
    if (FNothing) return Fail("Empty reply from server");
    TBeastParser& parser = *FParser->Beast;
    if (parser.is_header_done() && parser.need_eof()) {
        // An answer without length: it ends with the connection.
        boost::beast::error_code ec;
        parser.put_eof(ec);
        if (!ec && parser.is_done()) {
            FStatus = static_cast<long>(parser.get().result_int());
            FBody = std::move(parser.get().body());
            FKeepAlive = false;
            FState = TState::Done;
            return FState;
        }
    }
    return Fail("Connection closed before the whole answer came");
}
