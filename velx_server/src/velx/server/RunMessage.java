package velx.server;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * One run payload of the coupling, for example
 * 7 1403079330 1 0:1403079330{"Run"}{5;1;0;2;1;0;0;0}{12!-15/(3)20}{101;5;3/102}{0/4}{1;0/2;2}.
 * The head carries task number, clock (seconds since 1970), frequency and the clock again; the
 * blocks follow: marker, wishes, detector events, public-transport telegrams, AP values and
 * modification wishes. Blocks that are missing at the end count as empty ("Init" messages carry
 * no AP values and modifications; exit messages nothing after the marker).
 *
 * <p>One instance is filled again for every message, so that a step allocates nothing. The
 * payload as the coupling writes it is read by a plain scan of its bytes; any other spelling
 * takes the general reader, which also words the faults.
 */
final class RunMessage {
    enum Kind { INIT, RUN, EXIT }

    /** Wish positions in the wish block. */
    static final int LEVEL = 0;
    static final int MODE = 1;
    static final int PROGRAM = 2;
    static final int NODE = 3;
    static final int VA = 4;
    static final int IV = 5;
    static final int PUBLIC_TRANSPORT = 6;
    static final int COORDINATION = 7;
    static final int WISH_COUNT = 8;
    /** Fields of a telegram that the control logic reads; missing ones count as 0. */
    static final int TELEGRAM_FIELDS = 8;
    /** Fields of a modification wish that the control logic reads: number and wish. */
    static final int MODIFICATION_FIELDS = 2;

    private int task;
    private long clock;
    private Kind kind;
    private final int[] wishes = new int[WISH_COUNT];
    // Detector events: position in the object list, front ends and rear ends.
    private int detectorCount;
    private int[] detectorPosition = new int[16];
    private int[] frontEnds = new int[16];
    private int[] rearEnds = new int[16];
    private final Records telegrams = new Records(TELEGRAM_FIELDS);
    private int apCount;
    private int[] apValues = new int[16];
    private final Records modifications = new Records(MODIFICATION_FIELDS);

    /** Entries of "/"-separated records of ";"-separated fields, the first few fields kept. */
    static final class Records {
        private final int width;
        private int count;
        private int[] fields;
        private int[] fieldCount;

        Records(int width) {
            this.width = width;
            fields = new int[4 * width];
            fieldCount = new int[4];
        }

        int count() {
            return count;
        }

        /** Field i of entry k; 0 for a field the entry does not have. */
        int field(int k, int i) {
            return fields[k * width + i];
        }

        /** How many fields entry k had, including those not kept. */
        int fieldCount(int k) {
            return fieldCount[k];
        }

        void clear() {
            count = 0;
        }

        /** Starts a new entry with every field 0; returns its number. */
        int add() {
            if (count == fieldCount.length) {
                fieldCount = Arrays.copyOf(fieldCount, count * 2);
                fields = Arrays.copyOf(fields, count * 2 * width);
            }
            Arrays.fill(fields, count * width, (count + 1) * width, 0);
            fieldCount[count] = 0;
            return count++;
        }

        /** Appends a field to the last entry. */
        void put(int value) {
            int k = count - 1;
            int i = fieldCount[k]++;
            if (i < width) fields[k * width + i] = value;
        }

        boolean sameAs(Records o) {
            if (count != o.count) return false;
            for (int k = 0; k < count; k++) {
                if (fieldCount[k] != o.fieldCount[k]) return false;
                for (int i = 0; i < width; i++) {
                    if (field(k, i) != o.field(k, i)) return false;
                }
            }
            return true;
        }
    }

    int task() {
        return task;
    }

    long clock() {
        return clock;
    }

    Kind kind() {
        return kind;
    }

    /** The wishes; a missing wish is 0. */
    int wish(int position) {
        return wishes[position];
    }

    int detectorCount() {
        return detectorCount;
    }

    int detectorPosition(int k) {
        return detectorPosition[k];
    }

    int frontEnds(int k) {
        return frontEnds[k];
    }

    int rearEnds(int k) {
        return rearEnds[k];
    }

    Records telegrams() {
        return telegrams;
    }

    int apCount() {
        return apCount;
    }

    int apValue(int k) {
        return apValues[k];
    }

    Records modifications() {
        return modifications;
    }

    private void clear() {
        task = 0;
        clock = 0;
        kind = null;
        Arrays.fill(wishes, 0);
        detectorCount = 0;
        telegrams.clear();
        apCount = 0;
        modifications.clear();
    }

    private void addDetector(int position, int front, int rear) {
        if (detectorCount == detectorPosition.length) {
            int n = detectorCount * 2;
            detectorPosition = Arrays.copyOf(detectorPosition, n);
            frontEnds = Arrays.copyOf(frontEnds, n);
            rearEnds = Arrays.copyOf(rearEnds, n);
        }
        detectorPosition[detectorCount] = position;
        frontEnds[detectorCount] = front;
        rearEnds[detectorCount] = rear;
        detectorCount++;
    }

    private void addAp(int value) {
        if (apCount == apValues.length) apValues = Arrays.copyOf(apValues, apCount * 2);
        apValues[apCount++] = value;
    }

    /** Whether both hold the same message; for checking one reader against the other. */
    boolean sameAs(RunMessage o) {
        if (task != o.task || clock != o.clock || kind != o.kind
                || !Arrays.equals(wishes, o.wishes) || detectorCount != o.detectorCount
                || apCount != o.apCount || !telegrams.sameAs(o.telegrams)
                || !modifications.sameAs(o.modifications)) {
            return false;
        }
        for (int k = 0; k < detectorCount; k++) {
            if (detectorPosition[k] != o.detectorPosition[k] || frontEnds[k] != o.frontEnds[k]
                    || rearEnds[k] != o.rearEnds[k]) {
                return false;
            }
        }
        for (int k = 0; k < apCount; k++) {
            if (apValues[k] != o.apValues[k]) return false;
        }
        return true;
    }

    // ---- The plain scan

    private static final byte[] MARKER_INIT = Ascii.bytes("\"Init\"");
    private static final byte[] MARKER_RUN = Ascii.bytes("\"Run\"");
    private static final byte[] MARKER_EXIT = Ascii.bytes("\"Exit\"");

    /**
     * Reads the payload in b[from, to) when it is written as the coupling writes it: printable
     * ASCII, single spaces in the head only, plain numbers. False for anything else, which then
     * has to go through {@link #parse}; the message is undefined then.
     */
    boolean scan(byte[] b, int from, int to) {
        clear();
        if (from >= to || b[from] == ' ' || b[to - 1] == ' ' || !printable(b, from, to)) {
            return false;
        }
        // Head: task, one space, clock; whatever follows up to the first block is not read.
        Scanner s = scanner.reset(b, from, to);
        long t = s.number();
        if (s.failed || t < Integer.MIN_VALUE || t > Integer.MAX_VALUE || !s.take(' ')) {
            return false;
        }
        long c = s.number();
        if (s.failed) return false;
        if (s.pos < to && b[s.pos] == ' ') {
            while (s.pos < to && b[s.pos] != '{') s.pos++;
        }
        if (s.pos >= to || b[s.pos] != '{') return false;
        task = (int) t;
        clock = c;

        int block = 0;
        while (s.pos < to) {
            if (!s.take('{')) return false;
            int end = blockEnd(b, s.pos, to);
            if (end < 0) return false;
            s.limit = end;
            boolean ok = switch (block) {
                case 0 -> scanMarker(b, s.pos, end);
                case 1 -> scanWishes(s);
                case 2 -> scanDetectors(s);
                case 3 -> scanRecords(s, telegrams);
                case 4 -> scanApValues(s);
                case 5 -> scanRecords(s, modifications);
                default -> true;
            };
            if (!ok) return false;
            s.pos = end + 1;
            s.limit = to;
            block++;
        }
        return true;
    }

    private final Scanner scanner = new Scanner();

    private static boolean printable(byte[] b, int from, int to) {
        for (int i = from; i < to; i++) {
            if (b[i] < 0x20 || b[i] > 0x7e) return false;
        }
        return true;
    }

    /** The closing brace of a block whose text starts at from; -1 for none or a nested block. */
    private static int blockEnd(byte[] b, int from, int to) {
        for (int i = from; i < to; i++) {
            if (b[i] == '}') return i;
            if (b[i] == '{') return -1;
        }
        return -1;
    }

    /** A cursor over the bytes of a payload; numbers are read without leaving the bytes. */
    private static final class Scanner {
        byte[] b;
        int pos;
        int limit;
        boolean failed;

        Scanner reset(byte[] bytes, int from, int to) {
            b = bytes;
            pos = from;
            limit = to;
            failed = false;
            return this;
        }

        boolean atEnd() {
            return pos >= limit;
        }

        boolean at(char c) {
            return pos < limit && b[pos] == c;
        }

        boolean take(char c) {
            if (!at(c)) return false;
            pos++;
            return true;
        }

        /** An optional minus and at most 18 digits; sets failed for anything else. */
        long number() {
            boolean negative = take('-');
            int start = pos;
            long v = 0;
            while (pos < limit && b[pos] >= '0' && b[pos] <= '9' && pos - start < 18) {
                v = v * 10 + (b[pos++] - '0');
            }
            if (pos == start || (pos < limit && b[pos] >= '0' && b[pos] <= '9')) failed = true;
            return negative ? -v : v;
        }

        /** A whole number in int range, or 0 for an empty field (before ";", "/" or the end). */
        int field() {
            if (atEnd() || at(';') || at('/')) return 0;
            long v = number();
            if (v < Integer.MIN_VALUE || v > Integer.MAX_VALUE) failed = true;
            return (int) v;
        }
    }

    private boolean scanMarker(byte[] b, int from, int to) {
        if (Ascii.equals(b, from, to, MARKER_RUN)) {
            kind = Kind.RUN;
        } else if (Ascii.equals(b, from, to, MARKER_INIT)) {
            kind = Kind.INIT;
        } else if (Ascii.equals(b, from, to, MARKER_EXIT)) {
            kind = Kind.EXIT;
        } else {
            return false;
        }
        return true;
    }

    private boolean scanWishes(Scanner s) {
        for (int i = 0; !s.atEnd(); i++) {
            if (i == WISH_COUNT) return true; // further wishes are not read
            if (i > 0 && !s.take(';')) return false;
            int v = s.field();
            if (s.failed) return false;
            wishes[i] = v;
            if (!s.atEnd() && !s.at(';')) return false;
        }
        return true;
    }

    private boolean scanDetectors(Scanner s) {
        if (s.atEnd()) return true;
        int last = -1;
        for (;;) {
            int position = last + 1;
            if (s.take('(')) {
                if (s.at('-')) return false;
                long p = s.number();
                if (s.failed || p > Integer.MAX_VALUE || !s.take(')')) return false;
                position = (int) p;
            }
            int front = 0;
            int rear = 0;
            if (!s.atEnd() && !s.at('/')) {
                for (;;) {
                    if (s.take('-')) rear++;
                    else front++;
                    if (!scanDecimal(s)) return false;
                    if (!s.take('!')) break;
                }
            }
            addDetector(position, front, rear);
            last = position;
            if (s.atEnd()) return true;
            if (!s.take('/')) return false;
        }
    }

    /** Digits with at most one point, at least one character. */
    private static boolean scanDecimal(Scanner s) {
        int start = s.pos;
        int dots = 0;
        while (s.pos < s.limit) {
            byte c = s.b[s.pos];
            if (c == '.') dots++;
            else if (c < '0' || c > '9') break;
            s.pos++;
        }
        return s.pos > start && dots <= 1;
    }

    private static boolean scanRecords(Scanner s, Records records) {
        if (s.atEnd()) return true;
        for (;;) {
            records.add();
            for (;;) {
                int v = s.field();
                if (s.failed) return false;
                records.put(v);
                if (s.atEnd() || s.at('/')) break;
                if (!s.take(';')) return false;
            }
            if (s.atEnd()) return true;
            s.take('/');
        }
    }

    private boolean scanApValues(Scanner s) {
        if (s.atEnd()) return true;
        for (;;) {
            int v = s.field();
            if (s.failed) return false;
            addAp(v);
            if (s.atEnd()) return true;
            if (!s.take('/')) return false;
        }
    }

    // ---- The general reader

    /** Reads a payload in any spelling; a fault names what is wrong with it. */
    void parse(String payload) throws Fault {
        clear();
        String text = payload.trim();
        int open = text.indexOf('{');
        if (open < 0) {
            throw Fault.malformedMessage("no marker block after the head: " + clip(text));
        }
        String[] head = text.substring(0, open).trim().split("\\s+");
        if (head.length < 2) {
            throw Fault.malformedMessage("head without task and clock: " + clip(text));
        }
        task = integer(head[0], "task number");
        clock = number(head[1], "clock");

        List<String> blocks = new ArrayList<>();
        int pos = open;
        while (pos < text.length()) {
            char c = text.charAt(pos);
            if (Character.isWhitespace(c)) {
                pos++;
                continue;
            }
            if (c != '{') {
                throw Fault.malformedMessage("text outside the blocks at position " + pos + ": "
                        + clip(text));
            }
            int close = text.indexOf('}', pos + 1);
            if (close < 0) throw Fault.malformedMessage("unclosed block: " + clip(text));
            String block = text.substring(pos + 1, close);
            if (block.indexOf('{') >= 0) {
                throw Fault.malformedMessage("nested block: " + clip(text));
            }
            blocks.add(block);
            pos = close + 1;
        }

        String marker = blocks.get(0).replace("\"", "").trim();
        kind = switch (marker) {
            case "Init" -> Kind.INIT;
            case "Run" -> Kind.RUN;
            case "Exit" -> Kind.EXIT;
            default -> throw Fault.malformedMessage("unknown marker \"" + marker + "\"");
        };
        if (blocks.size() > 1 && !blocks.get(1).isBlank()) {
            String[] fields = blocks.get(1).split(";", -1);
            for (int i = 0; i < fields.length && i < WISH_COUNT; i++) {
                wishes[i] = fields[i].isBlank() ? 0 : integer(fields[i], "wish " + (i + 1));
            }
        }
        if (blocks.size() > 2) detectors(blocks.get(2));
        if (blocks.size() > 3) records(blocks.get(3), "telegram", telegrams);
        if (blocks.size() > 4 && !blocks.get(4).isBlank()) {
            for (String v : blocks.get(4).split("/", -1)) {
                addAp(v.isBlank() ? 0 : integer(v, "AP value"));
            }
        }
        if (blocks.size() > 5) records(blocks.get(5), "modification", modifications);
    }

    /** Entries separated by "/", each "(position)" optionally, then events separated by "!". */
    private void detectors(String block) throws Fault {
        if (block.isBlank()) return;
        int last = -1;
        for (String entry : block.split("/", -1)) {
            String e = entry.trim();
            int position = last + 1;
            if (e.startsWith("(")) {
                int close = e.indexOf(')');
                if (close < 0) {
                    throw Fault.malformedMessage("detector position without \")\": " + e);
                }
                position = integer(e.substring(1, close), "detector position");
                if (position < 0) throw Fault.malformedMessage("negative detector position: " + e);
                e = e.substring(close + 1).trim();
            }
            int front = 0;
            int rear = 0;
            if (!e.isEmpty()) {
                for (String event : e.split("!", -1)) {
                    String t = event.trim();
                    if (t.startsWith("-")) {
                        decimal(t.substring(1), "detector event time");
                        rear++;
                    } else {
                        decimal(t, "detector event time");
                        front++;
                    }
                }
            }
            addDetector(position, front, rear);
            last = position;
        }
    }

    /** Entries separated by "/", fields by ";". */
    private static void records(String block, String what, Records result) throws Fault {
        if (block.isBlank()) return;
        for (String entry : block.split("/", -1)) {
            result.add();
            for (String field : entry.split(";", -1)) {
                result.put(field.isBlank() ? 0 : integer(field, what + " field"));
            }
        }
    }

    private static long number(String text, String what) throws Fault {
        String t = text.trim();
        try {
            return Long.parseLong(t);
        } catch (NumberFormatException e) {
            throw Fault.malformedMessage(what + " is not a whole number: \"" + clip(t) + "\"");
        }
    }

    private static int integer(String text, String what) throws Fault {
        long v = number(text, what);
        if (v < Integer.MIN_VALUE || v > Integer.MAX_VALUE) {
            throw Fault.malformedMessage(what + " is out of range: " + v);
        }
        return (int) v;
    }

    private static void decimal(String text, String what) throws Fault {
        String t = text.trim();
        boolean ok = !t.isEmpty();
        int dots = 0;
        for (int i = 0; ok && i < t.length(); i++) {
            char c = t.charAt(i);
            if (c == '.') dots++;
            else ok = c >= '0' && c <= '9';
        }
        if (!ok || dots > 1) {
            throw Fault.malformedMessage(what + " is not a number: \"" + clip(t) + "\"");
        }
    }

    static String clip(String text) {
        return text.length() <= 200 ? text : text.substring(0, 200) + "...";
    }
}
