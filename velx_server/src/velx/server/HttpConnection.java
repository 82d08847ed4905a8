package velx.server;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * One HTTP/1.1 connection of a client: reads its requests one after the other, has each served
 * and writes the reply with Content-Length, so that the client keeps the connection. Request
 * bodies are framed by Content-Length or chunked; a request that cannot be framed is answered
 * with a fault and the connection closed. Everything is read into buffers that live as long as
 * the connection, so a run step allocates nothing here. Each change of phase (idle, reading,
 * serving, writing) is told to an Activity: the server times connections out by it.
 */
final class HttpConnection {
    /** What serves the requests; called from the connection's thread. */
    interface Handler {
        boolean knows(String path);

        /** Serves a POST to a known path with the body b[0, length); fills in the reply. */
        void serve(String path, byte[] body, int length, Reply reply) throws Fault;
    }

    /** What a connection is doing, for the time-outs and the connection limit. */
    enum Phase {
        /** Waiting for the first byte of a request (blank lines before it do not count). */
        IDLE,
        /** A request has begun and is being read. */
        READING,
        /** The request is with the services, waiting for their lock or served. */
        SERVING,
        /** The reply is being written. */
        WRITING
    }

    /** Learns every change of phase; may end the connection by throwing. */
    interface Activity {
        Activity NONE = phase -> {};

        void enter(Phase phase) throws IOException;
    }

    /** Largest request body accepted. */
    static final int MAX_REQUEST_BYTES = 1024 * 1024;
    /**
     * A refused request body is read and dropped up to this size before the fault is sent: a
     * client still sending would otherwise lose the answer to a reset connection.
     */
    static final long MAX_DISCARDED_BYTES = 64L * 1024 * 1024;
    /** Largest request line and header section. */
    static final int MAX_HEAD_BYTES = 64 * 1024;

    private static final byte[] CONTENT_LENGTH = Ascii.bytes("content-length");
    private static final byte[] TRANSFER_ENCODING = Ascii.bytes("transfer-encoding");
    private static final byte[] CONNECTION = Ascii.bytes("connection");
    private static final byte[] EXPECT = Ascii.bytes("expect");
    private static final byte[] CHUNKED = Ascii.bytes("chunked");
    private static final byte[] CLOSE = Ascii.bytes("close");
    private static final byte[] KEEP_ALIVE = Ascii.bytes("keep-alive");
    private static final byte[] CONTINUE_100 = Ascii.bytes("100-continue");
    private static final byte[] HTTP_1 = Ascii.bytes("HTTP/1.");
    private static final byte[] POST = Ascii.bytes("POST");
    private static final byte[] HEAD = Ascii.bytes("HEAD");
    private static final byte[] CONTINUE_REPLY = Ascii.bytes("HTTP/1.1 100 Continue\r\n\r\n");
    private static final byte[] REPLY_HEADERS =
            Ascii.bytes("\r\nContent-Type: text/xml;charset=utf-8\r\nContent-Length: ");

    /** A request that cannot be read as HTTP: answered with this fault, then the end. */
    private static final class BadRequest extends Exception {
        private static final long serialVersionUID = 1L;

        BadRequest(String comment) {
            super(comment, null, false, false);
        }
    }

    private final InputStream in;
    private final OutputStream out;
    private final Handler handler;
    private final Activity activity;

    // Received bytes not yet used: buf[pos, lim).
    private byte[] buf = new byte[16 * 1024];
    private int pos;
    private int lim;
    private int headBytes;

    // The request being read.
    private String method;
    private boolean post;
    private boolean head;
    private String path;
    private boolean targetRead;
    private byte[] lastTarget = new byte[0];
    private String lastPath;
    private boolean http10;
    private boolean closeAfter;
    private boolean keepAliveAsked;
    private boolean expectContinue;
    private boolean chunked;
    private boolean begun;
    private long contentLength;
    private byte[] body = new byte[8 * 1024];
    private int bodyLength;

    private final Reply reply = new Reply();
    private final ByteText output = new ByteText(8 * 1024);
    private long dateSecond = Long.MIN_VALUE;
    private byte[] dateLine;

    HttpConnection(InputStream in, OutputStream out, Handler handler) {
        this(in, out, handler, Activity.NONE);
    }

    HttpConnection(InputStream in, OutputStream out, Handler handler, Activity activity) {
        this.in = in;
        this.out = out;
        this.handler = handler;
        this.activity = activity;
    }

    /** How a connection ended. */
    enum End {
        /** The client closed it. */
        CLIENT_CLOSED,
        /** The server closes it after its last reply; the client may still be sending. */
        CLOSE,
        /** The exit reply has been written: the server is to stop. */
        EXIT
    }

    /**
     * Serves requests until the client closes the connection, a request cannot be read or a
     * reply asks the server to exit.
     */
    End run() throws IOException {
        for (;;) {
            activity.enter(Phase.IDLE);
            reply.clear();
            boolean exit = false;
            try {
                if (!readHead()) return End.CLIENT_CLOSED;
                exit = serve();
            } catch (BadRequest e) {
                closeAfter = true;
                head = false;
                if (!targetRead) path = "a request";
                fault(Fault.malformedRequest(e.getMessage()));
            } catch (EndOfStream e) {
                return End.CLIENT_CLOSED;
            }
            write();
            if (exit) return End.EXIT;
            if (closeAfter) return End.CLOSE;
        }
    }

    /** The client ended the connection within a request: nothing to answer. */
    private static final class EndOfStream extends Exception {
        private static final long serialVersionUID = 1L;

        EndOfStream() {
            super(null, null, false, false);
        }
    }

    // ---- Reading a request

    /** Reads the request line and the headers; false when the client closed between requests. */
    private boolean readHead() throws IOException, BadRequest, EndOfStream {
        targetRead = false;
        closeAfter = false;
        keepAliveAsked = false;
        expectContinue = false;
        chunked = false;
        begun = false;
        contentLength = -1;
        int headEnd = awaitHead();
        if (headEnd < 0) return false;
        int nl = indexOf(buf, pos, headEnd, (byte) '\n');
        requestLine(pos, lineEnd(pos, nl));
        for (int p = nl + 1;; p = nl + 1) {
            nl = indexOf(buf, p, headEnd, (byte) '\n');
            int e = lineEnd(p, nl);
            if (e == p) break;
            header(p, e);
        }
        // Framing that two parties could read differently may hide a further request in the
        // body (RFC 9112, 6.1): refused, and the connection is closed after the fault.
        if (chunked && contentLength >= 0) {
            throw new BadRequest("Content-Length and Transfer-Encoding are given together");
        }
        if (chunked && http10) {
            throw new BadRequest("Transfer-Encoding is given in an HTTP/1.0 request");
        }
        pos = headEnd;
        if (http10 && !keepAliveAsked) closeAfter = true;
        return true;
    }

    /** The end of the line from..nl without the CR before the LF at nl. */
    private int lineEnd(int from, int nl) {
        return nl > from && buf[nl - 1] == '\r' ? nl - 1 : nl;
    }

    /**
     * Reads until the buffer holds a whole request head (request line and headers up to the
     * empty line) from pos on; returns the index after it, or -1 when the client closed the
     * connection between requests. Empty lines before a request are skipped.
     */
    private int awaitHead() throws IOException, BadRequest, EndOfStream {
        int scan = 0; // relative to pos
        for (;;) {
            while (pos < lim && (buf[pos] == '\n' || buf[pos] == '\r') && scan == 0) pos++;
            if (!begun && pos < lim) {
                begun = true;
                activity.enter(Phase.READING);
            }
            for (int i = pos + scan; i < lim; i++) {
                if (buf[i] != '\n') continue;
                int end;
                if (i + 1 < lim && buf[i + 1] == '\n') {
                    end = i + 2;
                } else if (i + 2 < lim && buf[i + 1] == '\r' && buf[i + 2] == '\n') {
                    end = i + 3;
                } else {
                    continue;
                }
                if (end - pos > MAX_HEAD_BYTES) throw headTooLarge();
                return end;
            }
            scan = Math.max(0, lim - pos - 2);
            if (lim - pos > MAX_HEAD_BYTES) throw headTooLarge();
            if (!fill()) {
                if (pos == lim) return -1;
                throw new EndOfStream();
            }
        }
    }

    // End of the current line (before CR LF or LF) and start of the next one.
    private int nextLine;

    /**
     * Makes a whole line available at buf[pos...]; returns the index of its end (before CR LF).
     * At the end of the stream: -1 when nothing was read and an empty line is allowed to end
     * there, else the connection ended within the request.
     */
    private int readLine() throws IOException, BadRequest, EndOfStream {
        int scan = pos;
        for (;;) {
            for (int i = scan; i < lim; i++) {
                if (buf[i] == '\n') {
                    nextLine = i + 1;
                    headBytes += nextLine - pos;
                    if (headBytes > MAX_HEAD_BYTES) throw headTooLarge();
                    return i > pos && buf[i - 1] == '\r' ? i - 1 : i;
                }
            }
            if (headBytes + (lim - pos) > MAX_HEAD_BYTES) throw headTooLarge();
            scan = lim - pos;
            if (!fill()) throw new EndOfStream();
            scan += pos;
        }
    }

    private void consumeLine() {
        pos = nextLine;
    }

    private static BadRequest headTooLarge() {
        return new BadRequest("the request line and headers exceed " + MAX_HEAD_BYTES + " bytes");
    }

    /**
     * Reads more bytes into the buffer, keeping buf[pos, lim) and moving it to the start when
     * needed; false at the end of the stream.
     */
    private boolean fill() throws IOException {
        if (pos == lim) {
            pos = 0;
            lim = 0;
        } else if (lim == buf.length) {
            if (pos > 0) {
                System.arraycopy(buf, pos, buf, 0, lim - pos);
                lim -= pos;
                pos = 0;
            } else {
                buf = Arrays.copyOf(buf, buf.length * 2);
            }
        }
        int n = in.read(buf, lim, buf.length - lim);
        if (n < 0) return false;
        lim += n;
        return true;
    }

    private void requestLine(int from, int to) throws BadRequest {
        int sp1 = indexOf(buf, from, to, (byte) ' ');
        int sp2 = sp1 < 0 ? -1 : indexOf(buf, sp1 + 1, to, (byte) ' ');
        if (sp1 <= from || sp2 <= sp1 + 1 || indexOf(buf, sp2 + 1, to, (byte) ' ') >= 0) {
            throw new BadRequest("the request line is not \"method target HTTP/1.x\"");
        }
        for (int i = from; i < sp1; i++) {
            if (!isTokenChar(buf[i])) throw new BadRequest("the method is no token");
        }
        if (to - (sp2 + 1) != HTTP_1.length + 1 || !Ascii.startsWith(buf, sp2 + 1, to, HTTP_1)
                || buf[to - 1] < '0' || buf[to - 1] > '9') {
            throw new BadRequest("only HTTP/1.x is served");
        }
        http10 = buf[to - 1] == '0';
        post = Ascii.equals(buf, from, sp1, POST);
        head = Ascii.equals(buf, from, sp1, HEAD);
        method = post ? "POST" : new String(buf, from, sp1 - from, StandardCharsets.US_ASCII);
        target(sp1 + 1, sp2);
        targetRead = true;
    }

    /** The path of the request target: without query, decoded; the last one is reused. */
    private void target(int from, int to) throws BadRequest {
        if (lastPath != null && Ascii.equals(buf, from, to, lastTarget)) {
            path = lastPath;
            return;
        }
        int start = from;
        if (buf[from] != '/') {
            // Absolute form: the path starts after scheme and authority.
            int scheme = indexOf(buf, from, to, (byte) ':');
            if (scheme > from && to - scheme > 3 && buf[scheme + 1] == '/'
                    && buf[scheme + 2] == '/') {
                int slash = indexOf(buf, scheme + 3, to, (byte) '/');
                start = slash < 0 ? to : slash;
            }
        }
        int end = start;
        while (end < to && buf[end] != '?' && buf[end] != '#') end++;
        byte[] decoded = new byte[end - start];
        int n = 0;
        for (int i = start; i < end; i++) {
            byte c = buf[i];
            if (c == '%') {
                int hi = i + 2 < end ? hex(buf[i + 1]) : -1;
                int lo = hi < 0 ? -1 : hex(buf[i + 2]);
                if (lo < 0) throw new BadRequest("the request target has a bad %-escape");
                decoded[n++] = (byte) (hi * 16 + lo);
                i += 2;
            } else if (c < 0x21 || c > 0x7e) {
                throw new BadRequest("the request target has a character that is not allowed");
            } else {
                decoded[n++] = c;
            }
        }
        path = new String(decoded, 0, n, StandardCharsets.UTF_8);
        lastPath = path;
        lastTarget = Arrays.copyOfRange(buf, from, to);
    }

    private void header(int from, int to) throws BadRequest {
        int colon = indexOf(buf, from, to, (byte) ':');
        if (colon <= from) throw new BadRequest("a header line has no name");
        for (int i = from; i < colon; i++) {
            if (!isTokenChar(buf[i])) throw new BadRequest("a header name is no token");
        }
        int v = colon + 1;
        int e = to;
        while (v < e && (buf[v] == ' ' || buf[v] == '\t')) v++;
        while (e > v && (buf[e - 1] == ' ' || buf[e - 1] == '\t')) e--;
        if (Ascii.equalsIgnoreCase(buf, from, colon, CONTENT_LENGTH)) {
            long length = 0;
            if (v == e) throw new BadRequest("Content-Length is not a number");
            for (int i = v; i < e; i++) {
                if (buf[i] < '0' || buf[i] > '9') {
                    throw new BadRequest("Content-Length is not a number");
                }
                // Anything beyond the discard limit is simply too large.
                length = Math.min(length * 10 + (buf[i] - '0'), Long.MAX_VALUE / 16);
            }
            if (contentLength >= 0 && contentLength != length) {
                throw new BadRequest("Content-Length is given twice with different values");
            }
            contentLength = length;
        } else if (Ascii.equalsIgnoreCase(buf, from, colon, TRANSFER_ENCODING)) {
            if (!Ascii.equalsIgnoreCase(buf, v, e, CHUNKED)) {
                throw new BadRequest("only the transfer coding chunked is understood");
            }
            if (chunked) throw new BadRequest("Transfer-Encoding is given twice");
            chunked = true;
        } else if (Ascii.equalsIgnoreCase(buf, from, colon, CONNECTION)) {
            for (int t = v; t < e;) {
                int comma = indexOf(buf, t, e, (byte) ',');
                int te = comma < 0 ? e : comma;
                int ts = t;
                while (ts < te && buf[ts] == ' ') ts++;
                int tEnd = te;
                while (tEnd > ts && buf[tEnd - 1] == ' ') tEnd--;
                if (Ascii.equalsIgnoreCase(buf, ts, tEnd, CLOSE)) closeAfter = true;
                if (Ascii.equalsIgnoreCase(buf, ts, tEnd, KEEP_ALIVE)) keepAliveAsked = true;
                t = te + 1;
            }
        } else if (Ascii.equalsIgnoreCase(buf, from, colon, EXPECT)) {
            expectContinue = Ascii.equalsIgnoreCase(buf, v, e, CONTINUE_100);
        }
    }

    private static int indexOf(byte[] b, int from, int to, byte c) {
        for (int i = from; i < to; i++) {
            if (b[i] == c) return i;
        }
        return -1;
    }

    private static int hex(byte c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    private static boolean isTokenChar(byte c) {
        if (c >= 'a' && c <= 'z' || c >= 'A' && c <= 'Z' || c >= '0' && c <= '9') return true;
        return c > 0x20 && c < 0x7f && "!#$%&'*+-.^_`|~".indexOf(c) >= 0;
    }

    /**
     * Reads the body, keeping at most MAX_REQUEST_BYTES of it (keep false: none). Returns false
     * when it was larger; what exceeds the discard limit is left unread and the connection
     * closes after the reply.
     */
    private boolean readBody(boolean keep) throws IOException, BadRequest, EndOfStream {
        bodyLength = 0;
        long limit = keep ? MAX_REQUEST_BYTES : 0;
        if (expectContinue && !http10) out.write(CONTINUE_REPLY);
        if (!chunked) {
            long length = Math.max(0, contentLength);
            if (length > MAX_DISCARDED_BYTES) {
                closeAfter = true;
                length = MAX_DISCARDED_BYTES;
            }
            take(length, limit);
            return length <= limit;
        }
        long total = 0;
        for (;;) {
            long size = chunkSize();
            if (size == 0) break;
            if (total + size > MAX_DISCARDED_BYTES) {
                closeAfter = true;
                take(MAX_DISCARDED_BYTES - total, limit);
                return false;
            }
            take(size, limit);
            total += size;
            headBytes = 0;
            int end = readLine();
            if (end != pos) throw new BadRequest("a chunk does not end with CR LF");
            consumeLine();
        }
        // Trailer fields are read and not used.
        headBytes = 0;
        while (readLine() != pos) consumeLine();
        consumeLine();
        return total <= limit;
    }

    private long chunkSize() throws IOException, BadRequest, EndOfStream {
        headBytes = 0;
        int end = readLine();
        long size = 0;
        int i = pos;
        for (; i < end; i++) {
            int d = hex(buf[i]);
            if (d < 0) break;
            size = Math.min(size * 16 + d, Long.MAX_VALUE / 32);
        }
        if (i == pos || (i < end && buf[i] != ';' && buf[i] != ' ' && buf[i] != '\t')) {
            throw new BadRequest("a chunk size is not a hexadecimal number");
        }
        consumeLine();
        return size;
    }

    /** Reads count bytes of body; keeps them while the body stays within the limit. */
    private void take(long count, long limit) throws IOException, EndOfStream {
        while (count > 0) {
            if (pos == lim && !fill()) throw new EndOfStream();
            int n = (int) Math.min(count, lim - pos);
            if (bodyLength >= 0 && bodyLength + (long) n <= limit) {
                if (bodyLength + n > body.length) {
                    body = Arrays.copyOf(body, Math.max(body.length * 2, bodyLength + n));
                }
                System.arraycopy(buf, pos, body, bodyLength, n);
                bodyLength += n;
            } else {
                bodyLength = -1;
            }
            pos += n;
            count -= n;
        }
    }

    // ---- Serving

    /** Serves the request that has been read; true when the server is to exit after it. */
    private boolean serve() throws IOException, BadRequest, EndOfStream {
        try {
            if (!handler.knows(path)) {
                readBody(false);
                throw new Fault(404, Fault.UNKNOWN_SERVICE, "Unknown service " + path,
                        "The services are below /services/: PDService, DDService, PDCallback, "
                                + "FGService.");
            }
            if (!post) {
                readBody(false);
                throw new Fault(405, Fault.METHOD_NOT_ALLOWED, "Method " + method + " not allowed",
                        "Every service is called with POST.");
            }
            if (!readBody(true)) {
                throw new Fault(413, Fault.REQUEST_TOO_LARGE, "Request too large",
                        "Requests are limited to " + MAX_REQUEST_BYTES + " bytes.");
            }
            if (Log.debugEnabled()) {
                Log.debug("request " + path + ": "
                        + new String(body, 0, bodyLength, StandardCharsets.UTF_8));
            }
            activity.enter(Phase.SERVING);
            handler.serve(path, body, bodyLength, reply);
        } catch (Fault f) {
            fault(f);
        } catch (IOException | BadRequest | EndOfStream e) {
            throw e;
        } catch (Throwable t) {
            // The client learns that the request failed, never how the server looks inside.
            StringWriter trace = new StringWriter();
            t.printStackTrace(new PrintWriter(trace));
            Log.error("internal error for " + path + ": " + trace);
            reply.fault(new Fault(500, Fault.INTERNAL_ERROR, "Internal error",
                    "The server could not handle the request; see its log."));
        }
        return reply.exit;
    }

    private void fault(Fault f) {
        Log.info("fault " + f.number + " for " + path + ": " + f.getMessage().replace('\n', ' '));
        reply.fault(f);
    }

    // ---- Writing the reply

    private void write() throws IOException {
        ByteText body = reply.body;
        if (Log.debugEnabled()) Log.debug("reply " + reply.status + ": " + body);
        ByteText o = output;
        o.clear();
        o.append(statusLine(reply.status));
        long now = System.currentTimeMillis() / 1000;
        if (now != dateSecond) dateHeader(now);
        o.append(dateLine);
        o.append(REPLY_HEADERS).append(body.length());
        if (reply.status == 405) o.append(ALLOW);
        if (closeAfter) o.append(CONNECTION_CLOSE);
        else if (http10) o.append(CONNECTION_KEEP_ALIVE);
        o.append(END_OF_HEAD);
        if (!head) o.append(body.data(), 0, body.length());
        activity.enter(Phase.WRITING);
        out.write(o.data(), 0, o.length());
    }

    /** The Date header, made once a second. */
    private void dateHeader(long second) {
        dateSecond = second;
        dateLine = Ascii.bytes("\r\nDate: " + TimeText.http(second));
    }

    private static final byte[] STATUS_200 = Ascii.bytes("HTTP/1.1 200 OK");
    private static final byte[] ALLOW = Ascii.bytes("\r\nAllow: POST");
    private static final byte[] CONNECTION_CLOSE = Ascii.bytes("\r\nConnection: close");
    private static final byte[] CONNECTION_KEEP_ALIVE = Ascii.bytes("\r\nConnection: keep-alive");
    private static final byte[] END_OF_HEAD = Ascii.bytes("\r\n\r\n");

    private static byte[] statusLine(int status) {
        if (status == 200) return STATUS_200;
        return Ascii.bytes("HTTP/1.1 " + status + " " + reason(status));
    }

    private static String reason(int status) {
        return switch (status) {
            case 400 -> "Bad Request";
            case 404 -> "Not Found";
            case 405 -> "Method Not Allowed";
            case 413 -> "Payload Too Large";
            case 500 -> "Internal Server Error";
            default -> "Status";
        };
    }
}
