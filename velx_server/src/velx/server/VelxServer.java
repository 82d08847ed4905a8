package velx.server;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The HTTP side: a thread per client connection that blocks reading it, so an idle client costs
 * nothing and a request is read by the thread that waits for it. The services are called under
 * one lock, one request at a time; requests and replies travel outside it, so a slow client
 * holds up nobody else.
 *
 * <p>Time-outs cost a request nothing but a few stamps: each connection stamps the phase it
 * enters, and one sweeper thread closes the connections whose phase has lasted too long (a
 * begun request or its reply beyond the read time-out, an idle wait beyond the idle time-out).
 * At the connection limit the longest-idle connection is closed for the new one.
 */
final class VelxServer implements HttpConnection.Handler {
    /** Phase code of a connection that has been closed; the stamp -1 carries it. */
    private static final int CLOSED = 7;

    private final Settings settings;
    private final Services services;
    /** The connections being served; guarded by itself. */
    private final List<Connection> open = new ArrayList<>();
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
        startSweeper();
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
            Connection connection = new Connection(socket, ++number);
            if (!admit(connection)) {
                Log.error("connection refused: already " + settings.maxConnections()
                        + " connections, none of them idle");
                closeQuietly(socket);
                continue;
            }
            Thread t = new Thread(connection, "velx-connection-" + number);
            t.setDaemon(true);
            t.start();
        }
    }

    /**
     * Takes a new connection into the open ones; at the limit the longest-idle connection is
     * closed to make room. False when every open connection is busy with a request.
     */
    private boolean admit(Connection connection) {
        synchronized (open) {
            while (open.size() >= settings.maxConnections()) {
                int live = 0;
                Connection idlest = null;
                long idlestStamp = 0;
                for (Connection c : open) {
                    long s = c.stamp.get();
                    if (phaseOf(s) == CLOSED) continue; // its thread is about to leave
                    live++;
                    if (phaseOf(s) == HttpConnection.Phase.IDLE.ordinal()
                            && (idlest == null || sinceOf(s) < sinceOf(idlestStamp))) {
                        idlest = c;
                        idlestStamp = s;
                    }
                }
                if (live < settings.maxConnections()) break;
                if (idlest == null) return false;
                // It may have begun a request meanwhile; then look again.
                if (idlest.closeIf(idlestStamp)) {
                    Log.info("connection " + idlest.number + " idle for "
                            + (now() - sinceOf(idlestStamp)) + " ms closed: "
                            + settings.maxConnections() + " connections open, connection "
                            + connection.number + " is new");
                }
            }
            open.add(connection);
            return true;
        }
    }

    /** Closes the connections whose phase has lasted longer than its time-out, until the end. */
    private void startSweeper() {
        int read = settings.readTimeoutMs();
        int idle = settings.idleTimeoutMs();
        if (read == 0 && idle == 0) return;
        // A time-out is met within a tenth of it (within a second for long ones).
        int shortest = read == 0 ? idle : idle == 0 ? read : Math.min(read, idle);
        long tick = Math.max(10, Math.min(1000, shortest / 10));
        Thread sweeper = new Thread(() -> {
            for (;;) {
                try {
                    Thread.sleep(tick);
                } catch (InterruptedException e) {
                    return;
                }
                sweep(now());
            }
        }, "velx-time-outs");
        sweeper.setDaemon(true);
        sweeper.start();
    }

    private void sweep(long now) {
        Connection[] connections;
        synchronized (open) {
            connections = open.toArray(new Connection[0]);
        }
        for (Connection c : connections) {
            long s = c.stamp.get();
            int phase = phaseOf(s);
            long lasted = now - sinceOf(s);
            if (phase == HttpConnection.Phase.IDLE.ordinal()) {
                if (settings.idleTimeoutMs() > 0 && lasted >= settings.idleTimeoutMs()
                        && c.closeIf(s) && Log.debugEnabled()) {
                    Log.debug("connection " + c.number + " idle for " + lasted + " ms closed");
                }
            } else if (phase == HttpConnection.Phase.READING.ordinal()
                    || phase == HttpConnection.Phase.WRITING.ordinal()) {
                if (settings.readTimeoutMs() > 0 && lasted >= settings.readTimeoutMs()
                        && c.closeIf(s)) {
                    String what = phase == HttpConnection.Phase.WRITING.ordinal()
                            ? "its reply was not taken"
                            : c.lingering ? "the client kept sending after the last reply"
                            : "its request was not read whole";
                    Log.info("connection " + c.number + " closed: " + what + " within "
                            + settings.readTimeoutMs() + " ms");
                }
            }
        }
    }

    /** Milliseconds of a clock that only runs forward. */
    private static long now() {
        return System.nanoTime() / 1_000_000;
    }

    private static int phaseOf(long stamp) {
        return (int) (stamp & 7);
    }

    private static long sinceOf(long stamp) {
        return stamp >> 3;
    }

    /** Serves one client connection on its own thread. */
    private final class Connection implements Runnable, HttpConnection.Activity {
        private final Socket socket;
        private final int number;
        /**
         * The phase the connection is in and the millisecond it began, (ms << 3) | phase; -1
         * (phase CLOSED) once the connection is closed. Only the connection's own thread moves
         * it on; another thread only closes it, and only from the stamp it has judged.
         */
        final AtomicLong stamp;
        /** Reading what the client still sends after the last reply, before closing. */
        volatile boolean lingering;

        Connection(Socket socket, int number) {
            this.socket = socket;
            this.number = number;
            this.stamp = new AtomicLong(now() << 3 | HttpConnection.Phase.IDLE.ordinal());
        }

        @Override
        public void enter(HttpConnection.Phase phase) throws IOException {
            long s = stamp.get();
            if (phaseOf(s) == CLOSED || !stamp.compareAndSet(s, now() << 3 | phase.ordinal())) {
                throw new SocketException("closed by the server");
            }
        }

        /**
         * Closes the connection from another thread unless it has moved on from the stamp s;
         * its own thread then fails in its next read or write and ends.
         */
        boolean closeIf(long s) {
            if (phaseOf(s) == CLOSED || !stamp.compareAndSet(s, -1)) return false;
            synchronized (open) {
                open.remove(this);
            }
            closeQuietly(socket);
            return true;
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
                        VelxServer.this, this).run();
                if (end == HttpConnection.End.CLOSE) {
                    lingering = true;
                    enter(HttpConnection.Phase.READING);
                    lingerAndClose(socket);
                }
            } catch (IOException e) {
                if (Log.debugEnabled()) Log.debug("connection ended: " + e.getMessage());
            } finally {
                stamp.set(-1);
                closeQuietly(socket);
                synchronized (open) {
                    open.remove(this);
                }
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
