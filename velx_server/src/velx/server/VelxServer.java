package velx.server;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;

/**
 * The HTTP side: one handler for every path, one worker thread (requests are synchronous), a
 * bounded request size, a fault document for every failure and Content-Length on every reply,
 * so that the client keeps its connection open.
 */
final class VelxServer {
    /** Largest request body accepted. */
    static final int MAX_REQUEST_BYTES = 1024 * 1024;
    /**
     * A refused request body is read and dropped up to this size before the fault is sent: a
     * client still sending would otherwise lose the answer to a reset connection.
     */
    private static final long MAX_DISCARDED_BYTES = 64L * 1024 * 1024;
    private static final String CONTENT_TYPE = "text/xml;charset=utf-8";

    private final Settings settings;
    private final Services services;
    private HttpServer http;
    private volatile boolean stopping;

    VelxServer(Settings settings) {
        this.settings = settings;
        this.services = new Services(settings.dataDir(), settings.dataDirText());
    }

    void start() throws IOException {
        // Replies go out at once instead of waiting for the client's acknowledgement.
        System.setProperty("sun.net.httpserver.nodelay", "true");
        // A client that sends its request or reads its reply too slowly cannot hold the one
        // worker for long (seconds).
        setDefault("sun.net.httpserver.maxReqTime", "60");
        setDefault("sun.net.httpserver.maxRspTime", "60");
        InetSocketAddress address =
                new InetSocketAddress(InetAddress.getByName(settings.bind()), settings.port());
        http = HttpServer.create(address, 64);
        // Requests are handled on the server's own dispatcher thread: the coupling sends one
        // request at a time, and handing each over to another thread costs more than the work.
        http.setExecutor(null);
        http.createContext("/", this::handle);
        http.start();
        InetSocketAddress bound = http.getAddress();
        Log.info("VELX server listening on " + bound.getAddress().getHostAddress() + ":"
                + bound.getPort() + ", data directory " + services.dataDir() + " ("
                + services.supplyStatus() + ")");
    }

    private static void setDefault(String property, String value) {
        if (System.getProperty(property) == null) System.setProperty(property, value);
    }

    private void handle(HttpExchange exchange) {
        Services.Reply reply;
        String path = exchange.getRequestURI().getPath();
        try {
            reply = process(exchange, path);
        } catch (Fault f) {
            Log.info("fault " + f.number + " for " + path + ": "
                    + f.getMessage().replace('\n', ' '));
            reply = Services.Reply.fault(f);
        } catch (Throwable t) {
            // The client learns that the request failed, never how the server looks inside.
            StringWriter trace = new StringWriter();
            t.printStackTrace(new PrintWriter(trace));
            Log.error("internal error for " + path + ": " + trace);
            reply = Services.Reply.fault(new Fault(500, Fault.INTERNAL_ERROR, "Internal error",
                    "The server could not handle the request; see its log."));
        }
        try {
            send(exchange, reply);
        } catch (IOException e) {
            Log.info("reply to " + path + " not delivered: " + e.getMessage());
        } finally {
            exchange.close();
        }
        if (reply.exit()) stopSoon();
    }

    private Services.Reply process(HttpExchange exchange, String path) throws Fault, IOException {
        if (!services.knows(path)) {
            throw new Fault(404, Fault.UNKNOWN_SERVICE, "Unknown service " + path,
                    "The services are below /services/: PDService, DDService, PDCallback, "
                            + "FGService.");
        }
        if (!exchange.getRequestMethod().equals("POST")) {
            exchange.getResponseHeaders().set("Allow", "POST");
            throw new Fault(405, Fault.METHOD_NOT_ALLOWED,
                    "Method " + exchange.getRequestMethod() + " not allowed",
                    "Every service is called with POST.");
        }
        byte[] body = readBody(exchange);
        if (Log.debugEnabled()) {
            Log.debug("request " + path + ": " + new String(body, StandardCharsets.UTF_8));
        }
        return services.serve(path, body);
    }

    private static byte[] readBody(HttpExchange exchange) throws Fault, IOException {
        String length = exchange.getRequestHeaders().getFirst("Content-Length");
        long declared = -1;
        if (length != null) {
            try {
                declared = Long.parseLong(length.trim());
            } catch (NumberFormatException e) {
                throw Fault.malformedRequest("Content-Length is not a number");
            }
        }
        try (InputStream in = exchange.getRequestBody()) {
            if (declared > MAX_REQUEST_BYTES) {
                discard(in);
                throw tooLarge();
            }
            byte[] body = in.readNBytes(MAX_REQUEST_BYTES + 1);
            if (body.length > MAX_REQUEST_BYTES) {
                discard(in);
                throw tooLarge();
            }
            return body;
        }
    }

    private static void discard(InputStream in) throws IOException {
        byte[] buffer = new byte[64 * 1024];
        long dropped = 0;
        int n;
        while (dropped < MAX_DISCARDED_BYTES && (n = in.read(buffer)) > 0) dropped += n;
    }

    private static Fault tooLarge() {
        return new Fault(413, Fault.REQUEST_TOO_LARGE, "Request too large",
                "Requests are limited to " + MAX_REQUEST_BYTES + " bytes.");
    }

    private static void send(HttpExchange exchange, Services.Reply reply) throws IOException {
        byte[] bytes = reply.body().getBytes(StandardCharsets.UTF_8);
        if (Log.debugEnabled()) {
            Log.debug("reply " + reply.status() + ": " + reply.body());
        }
        exchange.getResponseHeaders().set("Content-Type", CONTENT_TYPE);
        exchange.sendResponseHeaders(reply.status(), bytes.length);
        try (OutputStream out = exchange.getResponseBody()) {
            out.write(bytes);
        }
    }

    /**
     * Stops accepting requests and ends the process with exit code 0. Called once the exit reply
     * has been written completely, so closing the connections loses nothing.
     */
    private void stopSoon() {
        if (stopping) return;
        stopping = true;
        Thread t = new Thread(() -> {
            http.stop(0);
            Log.info("VELX server stopped");
            System.exit(0);
        }, "velx-exit");
        t.start();
    }
}
