// The reader of HTTP answers on its own: the same result however the bytes come in pieces, and
// its limits refuse an answer before it takes the memory.
#include "server_client/HttpAnswerReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TState = THttpAnswerReader::TState;

// What the reader reports once the bytes are fed in: its final state, the parsed status, the body
// it hands over, whether the connection may be kept, and the error text if it failed.
struct Read {
    TState state;
    long status;
    std::string body;
    bool keepAlive;
    std::string error;
};

// The bytes in pieces of APiece bytes (also those after a complete answer), then the end of the
// connection if the answer is not complete before.
Read ReadInPieces(const std::string& ABytes, std::size_t APiece, std::size_t AHeadLimit = 1024,
                  std::size_t ABodyLimit = 64) {
    // The default limits of 1024 and 64 bytes are the ones the cases name in their errors as "1
    // KB" and "64 bytes".
    THttpAnswerReader reader(AHeadLimit, ABodyLimit);
    TState state = TState::NeedMore;
    // Feeding stops at the first Failed, but goes on after Done, so trailing bytes still reach the
    // reader. substr clamps the last piece: for 10 bytes in pieces of 3, the pieces start at 0, 3,
    // 6 and 9, and the last one holds 1 byte.
    for (std::size_t at = 0; at < ABytes.size() && state != TState::Failed; at += APiece)
        state = reader.Feed(std::string_view(ABytes).substr(at, APiece));
    // End is called only while the reader still needs more. An answer read to the end of the
    // connection completes here, and a short one fails here. With no bytes at all, the loop never
    // runs and End alone decides, which is the "Empty reply from server" case.
    if (state == TState::NeedMore) state = reader.End();
    // The body is taken last, after the state is known, so a failed read can be checked for an
    // empty body.
    return {state, reader.Status(), reader.TakeBody(), reader.KeepAlive(), reader.Error()};
}

TEST(HttpAnswerReader, TheResultIsTheSameHoweverTheBytesCome) {
    struct Case {
        const char* what;
        std::string bytes;
        TState state;
        long status;
        std::string body; // or a part of the error
        bool keepAlive;
    };
    // Each case's body field holds the expected body for Done, or a part of the error text for
    // Failed.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", TState::Done, 200, "hello",
         true},
        {"chunked with extensions and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;a=b\r\nhe\r\n3\r\nllo\r\n0\r\n"
         "X-Trailer: 1\r\n\r\n",
         TState::Done, 200, "hello", true},
        {"to the end of the connection", "HTTP/1.0 200 OK\r\n\r\nhello", TState::Done, 200, "hello",
         false},
        {"HTTP/1.0 kept alive",
         "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2"
         "\r\n\r\nok",
         TState::Done, 200, "ok", true},
        {"closed by the server",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", TState::Done, 200,
         "ok", false},
        {"interim answers first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n"
         "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         TState::Done, 201, "ok", true},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", TState::Done, 204, "", true},
        {"bytes after the answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP",
         TState::Done, 200, "ok", false},
        {"the body's length at the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'b'), TState::Done, 200,
         std::string(64, 'b'), true},
        {"the body's length past the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'b'), TState::Failed, 0,
         "longer than 64 bytes", false},
        {"chunks past the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'b') +
             "\r\n1\r\nb\r\n0\r\n\r\n",
         TState::Failed, 0, "longer than 64 bytes", false},
        {"a head past the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(1100, 'h') + "\r\n\r\n",
         TState::Failed, 0, "longer than 1 KB", false},
        {"a bare LF", "HTTP/1.1 200 OK\r\nContent-Length: 2\n\r\nok", TState::Failed, 0, "bare LF",
         false},
        {"bare LFs in the body", "HTTP/1.1 200 OK\r\n\r\na\nb\n", TState::Done, 200, "a\nb\n",
         false},
        {"no status", "HTTP/1.1 OK\r\n\r\n", TState::Failed, 0, "Invalid HTTP answer", false},
        {"a status below 100", "HTTP/1.1 099 Low\r\nContent-Length: 2\r\n\r\nok", TState::Failed, 0,
         "status 99", false},
        {"a status above 599", "HTTP/1.1 600 High\r\nContent-Length: 2\r\n\r\nok", TState::Failed,
         0, "status 600", false},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", TState::Failed, 0,
         "Connection closed before the whole answer came", false},
        {"nothing", "", TState::Failed, 0, "Empty reply from server", false},
    };
    for (const Case& c : cases) {
        // A piece of 1 byte splits every CRLF and every chunk size across feeds. Pieces of 3 cut
        // at shifting places. 1 << 20 (1048576) is longer than any case, so the whole answer goes
        // in one Feed.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Read r = ReadInPieces(c.bytes, piece);
            EXPECT_EQ(r.state, c.state) << r.error;
            // Status and keep-alive are compared only for a completed answer. For a failure, the
            // expected status and keep-alive in the case are not checked.
            if (c.state == TState::Done) {
                EXPECT_EQ(r.status, c.status);
                EXPECT_EQ(r.body, c.body);
                EXPECT_EQ(r.keepAlive, c.keepAlive);
            } else {
                // Matches by substring, so a case names only the telling part of the error, such
                // as "status 600".
                EXPECT_NE(r.error.find(c.body), std::string::npos) << r.error;
                EXPECT_TRUE(r.body.empty());
            }
        }
    }
}

} // namespace
