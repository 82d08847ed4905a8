package velx.server;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The HTTP side: a thread per client connection that blocks reading it, so an idle client costs
 * nothing and a request is read by the thread that waits for it. The services are called under
 * one lock, one request at a time; requests and replies travel outside it, so a slow client
 * holds up nobody else.
 */
final class VelxServer implements HttpConnection.Handler {
    /** Connections served at once; more are closed at once. */
    private static final int MAX_CONNECTIONS = 256;

    private final Settings settings;
    private final Services services;
    private final AtomicInteger connections = new AtomicInteger();
    private ServerSocket listener;
    private volatile boolean stopping;

    VelxServer(Settings settings) {
        this.settings = settings;
        this.services = new Services(settings.dataDir(), settings.dataDirText());
    }

    void start() throws IOException {
        listener = new ServerSocket();
        listener.setReuseAddress(true);
        listener.bind(new InetSocketAddress(InetAddress.getByName(settings.bind()),
                settings.port()), 64);
        Log.info("VELX server listening on " + listener.getInetAddress().getHostAddress() + ":"
                + listener.getLocalPort() + ", data directory " + services.dataDir() + " ("
                + services.supplyStatus() + ")");
    }

    /** Accepts connections until the server stops. */
    void acceptConnections() {
        int number = 0;
        while (!stopping) {
            Socket socket;
            try {
                socket = listener.accept();
            } catch (IOException e) {
                if (stopping) return;
                Log.error("accepting a connection failed: " + e.getMessage());
                pause(); // e.g. out of file descriptors: no busy loop
                continue;
            }
            if (connections.incrementAndGet() > MAX_CONNECTIONS) {
                connections.decrementAndGet();
                Log.error("connection refused: already " + MAX_CONNECTIONS + " connections");
                closeQuietly(socket);
                continue;
            }
            Thread t = new Thread(new Connection(socket), "velx-connection-" + ++number);
            t.setDaemon(true);
            t.start();
        }
    }

    /** Serves one client connection on its own thread. */
    private final class Connection implements Runnable {
        private final Socket socket;

        Connection(Socket socket) {
            this.socket = socket;
        }

        @Override
        public void run() {
            HttpConnection.End end = HttpConnection.End.CLIENT_CLOSED;
            try {
                // Replies go out at once instead of waiting for the client's acknowledgement.
                socket.setTcpNoDelay(true);
                // A client that vanished without closing is found out in the end.
                socket.setKeepAlive(true);
                end = new HttpConnection(socket.getInputStream(), socket.getOutputStream(),
                        VelxServer.this).run();
                if (end == HttpConnection.End.CLOSE) lingerAndClose(socket);
            } catch (IOException e) {
                if (Log.debugEnabled()) Log.debug("connection ended: " + e.getMessage());
            } finally {
                closeQuietly(socket);
                connections.decrementAndGet();
            }
            if (end == HttpConnection.End.EXIT) stop();
        }
    }

    /**
     * Closes the sending side and reads what the client still sends, for a while: closing a
     * connection with unread data resets it, and the client would lose the last reply.
     */
    private static void lingerAndClose(Socket socket) throws IOException {
        socket.shutdownOutput();
        socket.setSoTimeout(2000);
        byte[] drop = new byte[64 * 1024];
        long dropped = 0;
        int n;
        while (dropped < HttpConnection.MAX_DISCARDED_BYTES
                && (n = socket.getInputStream().read(drop)) > 0) {
            dropped += n;
        }
    }

    @Override
    public boolean knows(String path) {
        return services.knows(path);
    }

    @Override
    public void serve(String path, byte[] body, int length, Reply reply) throws Fault {
        synchronized (services) {
            services.serve(path, body, length, reply);
        }
    }

    /**
     * Stops accepting requests and ends the process with exit code 0. Called once the exit reply
     * has been written completely, so closing the connections loses nothing.
     */
    private void stop() {
        synchronized (this) {
            if (stopping) return;
            stopping = true;
        }
        // Logged first: once the listener is closed the accepting thread returns, and with it the
        // last thread that keeps the process alive; this one may not get any further.
        Log.info("VELX server stopped");
        closeQuietly(listener);
        System.exit(0);
    }

    private static void pause() {
        try {
            Thread.sleep(100);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void closeQuietly(AutoCloseable c) {
        try {
            c.close();
        } catch (Exception e) {
            // Closing on the way out: nothing left to tell the client.
        }
    }
}
