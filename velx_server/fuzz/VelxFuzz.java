package velx.server;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;

/**
 * Fuzz harness of the server's own readers: the HTTP connection (request heads, bodies by
 * Content-Length or chunks, the replies written) and the plain scan of run payloads.
 *
 * <pre>
 *   java -cp Zolquin.jar:velx_server_fuzz.jar velx.server.VelxFuzz
 *        [--seconds N] [--seed S] [--found DIR] CORPUS_DIR_OR_FILE...
 * </pre>
 *
 * Every input of the corpus is checked, then, for N seconds, inputs made by mutating them. An
 * input that breaks a check is written to the found directory and ends the run with code 1.
 * Checks: the connection ends only by the end of input or an I/O error; it writes nothing but
 * whole replies, each with a Content-Length that fits its body, and none after one that closes
 * the connection; it goes through its phases in order (idle, reading, serving, writing), one
 * writing phase per reply; a body handed on stays within the limit; read in pieces of any size
 * the input gets the same replies as in one piece; and a payload that the plain scan accepts is
 * read the same by the general reader.
 */
public final class VelxFuzz {
    private VelxFuzz() {}

    /** A check that failed. */
    private static final class Finding extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Finding(String message, Throwable cause) {
            super(message, cause);
        }
    }

    /** Serves every path below /services/ by describing the request; "exit" ends. */
    private static final class EchoHandler implements HttpConnection.Handler {
        int served;
        String problem;

        @Override
        public boolean knows(String path) {
            return path.startsWith("/services/");
        }

        @Override
        public void serve(String path, byte[] body, int length, Reply reply) throws Fault {
            // Noted, not thrown: the connection answers what a handler throws with a fault.
            if (length > HttpConnection.MAX_REQUEST_BYTES && problem == null) {
                problem = "a body of " + length + " bytes was handed on";
            }
            if (path.endsWith("/fault")) throw Fault.malformedRequest("fault on request");
            served++;
            reply.ok("<Echo path=\"" + Xml.escape(path) + "\" length=\"" + length + "\"/>");
            reply.exit = path.endsWith("/exit");
        }
    }

    /** Checks the order of the phases a connection goes through and counts its replies. */
    private static final class PhaseCheck implements HttpConnection.Activity {
        HttpConnection.Phase last;
        int replies;
        String problem;

        @Override
        public void enter(HttpConnection.Phase phase) {
            boolean ok = switch (phase) {
                case IDLE -> last == null || last == HttpConnection.Phase.WRITING;
                case READING -> last == HttpConnection.Phase.IDLE;
                case SERVING -> last == HttpConnection.Phase.READING;
                case WRITING -> last == HttpConnection.Phase.READING
                        || last == HttpConnection.Phase.SERVING;
            };
            // Noted, not thrown: the connection answers a throw while serving with a fault.
            if (!ok && problem == null) problem = "phase " + phase + " after " + last;
            if (phase == HttpConnection.Phase.WRITING) replies++;
            last = phase;
        }
    }

    /** Hands out the input in pieces of the given sizes, in turn. */
    private static final class PiecesInput extends InputStream {
        private final byte[] data;
        private final int[] sizes;
        private int pos;
        private int turn;

        PiecesInput(byte[] data, int[] sizes) {
            this.data = data;
            this.sizes = sizes;
        }

        @Override
        public int read() {
            return pos < data.length ? data[pos++] & 0xff : -1;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            if (len == 0) return 0;
            if (pos >= data.length) return -1;
            int n = Math.min(Math.min(len, sizes[turn++ % sizes.length]), data.length - pos);
            System.arraycopy(data, pos, b, off, n);
            pos += n;
            return n;
        }
    }

    static void check(byte[] input) {
        String whole = serve(new ByteArrayInputStream(input));
        for (int[] sizes : new int[][] {{1}, {3, 1, 7}, {4096, 13}}) {
            String pieces = serve(new PiecesInput(input, sizes));
            if (!pieces.equals(whole)) {
                throw new Finding("read in pieces of " + Arrays.toString(sizes)
                        + " the replies differ:\n" + pieces + "\nin one piece:\n" + whole, null);
            }
        }
        checkRunPayload(input);
    }

    /** The replies of a connection to the input, without their Date headers. */
    private static String serve(InputStream in) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        EchoHandler handler = new EchoHandler();
        PhaseCheck phases = new PhaseCheck();
        try {
            new HttpConnection(in, out, handler, phases).run();
        } catch (IOException e) {
            throw new Finding("I/O error on a stream without any", e);
        } catch (RuntimeException e) {
            throw new Finding("the connection failed", e);
        }
        if (handler.problem != null) throw new Finding(handler.problem, null);
        if (phases.problem != null) throw new Finding(phases.problem, null);
        return checkReplies(out.toByteArray(), handler.served, phases.replies);
    }

    /** Checks that the output is a series of whole replies; returns it without Date headers. */
    private static String checkReplies(byte[] out, int served, int written) {
        String text = new String(out, StandardCharsets.ISO_8859_1);
        StringBuilder kept = new StringBuilder();
        int pos = 0;
        int ok = 0;
        int replies = 0;
        while (pos < text.length()) {
            if (text.startsWith("HTTP/1.1 100 Continue\r\n\r\n", pos)) {
                pos += 25;
                continue;
            }
            int headEnd = text.indexOf("\r\n\r\n", pos);
            if (headEnd < 0 || !text.startsWith("HTTP/1.1 ", pos)) {
                throw new Finding("output is no reply at " + pos + ": " + text, null);
            }
            String head = text.substring(pos, headEnd);
            int length = -1;
            for (String line : head.split("\r\n")) {
                if (line.startsWith("Content-Length: ")) length = Integer.parseInt(line.substring(16));
                if (!line.startsWith("Date: ")) kept.append(line).append('\n');
            }
            // A reply to HEAD names the length of a body it does not carry; every body that
            // is sent is XML.
            if (!text.startsWith("<", headEnd + 4)) {
                length = 0;
            }
            if (length < 0 || headEnd + 4 + length > text.length()) {
                throw new Finding("reply without a fitting Content-Length: " + text, null);
            }
            replies++;
            if (head.startsWith("HTTP/1.1 200 ")) ok++;
            kept.append(text, headEnd + 4, headEnd + 4 + length).append('\n');
            pos = headEnd + 4 + length;
            if (head.contains("\r\nConnection: close") && pos < text.length()) {
                throw new Finding("output after a reply that closes the connection: " + text, null);
            }
        }
        if (ok != served) {
            throw new Finding(served + " requests served but " + ok + " replies with 200", null);
        }
        if (replies != written) {
            throw new Finding(written + " replies written but " + replies + " found", null);
        }
        return kept.toString();
    }

    /** A payload read by the plain scan must read the same with the general reader. */
    private static void checkRunPayload(byte[] input) {
        RunMessage scanned = new RunMessage();
        if (!scanned.scan(input, 0, input.length)) return;
        RunMessage parsed = new RunMessage();
        try {
            parsed.parse(new String(input, StandardCharsets.UTF_8));
        } catch (Fault f) {
            throw new Finding("the scan accepted a payload the general reader refuses", f);
        }
        if (!scanned.sameAs(parsed)) {
            throw new Finding("the scan and the general reader read the payload differently", null);
        }
    }

    // ---- Driver

    private static final byte[][] TOKENS = {
        bytes("\r\n"), bytes("\r\n\r\n"), bytes("\n"), bytes(" "), bytes(":"), bytes("/"),
        bytes(";"), bytes("{"), bytes("}"), bytes("!"), bytes("-"), bytes("("), bytes(")"),
        bytes("0"), bytes("9"), bytes("99999999999999999999"), bytes("Content-Length: "),
        bytes("Transfer-Encoding: chunked\r\n"), bytes("Connection: close\r\n"),
        bytes("Expect: 100-continue\r\n"), bytes("POST /services/x HTTP/1.1\r\n"),
        bytes("HTTP/1.0"), bytes("%"), bytes("\"Run\""), bytes("0\r\n\r\n"), bytes("ffff\r\n"),
    };

    private static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    private static byte[] mutate(byte[] in, List<byte[]> corpus, Random r) {
        byte[] b = in;
        int rounds = 1 + r.nextInt(4);
        for (int k = 0; k < rounds; k++) {
            int at = b.length == 0 ? 0 : r.nextInt(b.length + 1);
            switch (r.nextInt(6)) {
                case 0 -> { // flip a byte
                    if (b.length > 0) {
                        b = b.clone();
                        b[Math.min(at, b.length - 1)] ^= (byte) (1 << r.nextInt(8));
                    }
                }
                case 1 -> { // drop a stretch
                    int n = Math.min(b.length - at, 1 + r.nextInt(8));
                    b = concat(Arrays.copyOf(b, at), Arrays.copyOfRange(b, at + n, b.length));
                }
                case 2 -> b = insert(b, at, TOKENS[r.nextInt(TOKENS.length)]);
                case 3 -> { // repeat a stretch
                    int n = Math.min(b.length - at, 1 + r.nextInt(64));
                    b = insert(b, at, Arrays.copyOfRange(b, at, at + n));
                }
                case 4 -> { // a piece of another input
                    byte[] o = corpus.get(r.nextInt(corpus.size()));
                    int from = o.length == 0 ? 0 : r.nextInt(o.length);
                    int n = Math.min(o.length - from, 1 + r.nextInt(128));
                    b = insert(b, at, Arrays.copyOfRange(o, from, from + n));
                }
                default -> { // a random byte
                    b = insert(b, at, new byte[] {(byte) r.nextInt(256)});
                }
            }
        }
        return b.length > 1 << 20 ? Arrays.copyOf(b, 1 << 20) : b;
    }

    private static byte[] insert(byte[] b, int at, byte[] piece) {
        return concat(concat(Arrays.copyOf(b, at), piece), Arrays.copyOfRange(b, at, b.length));
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] c = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, c, a.length, b.length);
        return c;
    }

    public static void main(String[] args) throws IOException {
        double seconds = 0;
        long seed = System.nanoTime();
        Path found = null;
        List<Path> inputs = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--seconds" -> seconds = Double.parseDouble(args[++i]);
                case "--seed" -> seed = Long.parseLong(args[++i]);
                case "--found" -> found = Paths.get(args[++i]);
                default -> {
                    Path p = Paths.get(args[i]);
                    if (Files.isDirectory(p)) {
                        try (Stream<Path> files = Files.list(p)) {
                            files.filter(Files::isRegularFile).sorted().forEach(inputs::add);
                        }
                    } else {
                        inputs.add(p);
                    }
                }
            }
        }
        Log.setLevel(Log.Level.ERROR);
        List<byte[]> corpus = new ArrayList<>();
        for (Path p : inputs) {
            byte[] b = Files.readAllBytes(p);
            corpus.add(b);
            run(b, found, p.toString());
        }
        System.out.println("velx fuzz: " + corpus.size() + " corpus input(s) passed");
        if (corpus.isEmpty()) corpus.add(new byte[0]);
        Random r = new Random(seed);
        long end = System.nanoTime() + (long) (seconds * 1e9);
        long runs = 0;
        while (System.nanoTime() < end) {
            byte[] b = mutate(corpus.get(r.nextInt(corpus.size())), corpus, r);
            run(b, found, "mutated input " + runs + " (seed " + seed + ")");
            runs++;
        }
        if (seconds > 0) {
            System.out.println("velx fuzz: " + runs + " mutated input(s) passed in " + seconds
                    + " s (seed " + seed + ")");
        }
    }

    private static void run(byte[] input, Path found, String name) throws IOException {
        try {
            check(input);
        } catch (Finding f) {
            System.out.println("velx fuzz: " + name + ": " + f.getMessage());
            if (f.getCause() != null) f.getCause().printStackTrace(System.out);
            if (found != null) {
                Files.createDirectories(found);
                Path file = found.resolve("crash-" + Integer.toHexString(Arrays.hashCode(input)));
                Files.write(file, input);
                System.out.println("velx fuzz: input written to " + file);
            }
            System.exit(1);
        }
    }
}
