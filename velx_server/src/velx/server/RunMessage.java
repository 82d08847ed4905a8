package velx.server;

import java.util.ArrayList;
import java.util.List;

/**
 * One run payload of the coupling, for example
 * 7 1403079330 1 0:1403079330{"Run"}{5;1;0;2;1;0;0;0}{12!-15/(3)20}{101;5;3/102}{0/4}{1;0/2;2}.
 * The head carries task number, clock (seconds since 1970), frequency and the clock again; the
 * blocks follow: marker, wishes, detector events, public-transport telegrams, AP values and
 * modification wishes. Blocks that are missing at the end count as empty ("Init" messages carry
 * no AP values and modifications; exit messages nothing after the marker).
 */
record RunMessage(int task, long clock, Kind kind, int[] wishes, List<DetectorEvents> detectors,
        List<int[]> telegrams, List<Integer> apValues, List<int[]> modifications) {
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

    /** Events of the detector at this position of the object list: front ends and rear ends. */
    record DetectorEvents(int position, int frontEnds, int rearEnds) {}

    static RunMessage parse(String payload) throws Fault {
        String text = payload.trim();
        int open = text.indexOf('{');
        if (open < 0) {
            throw Fault.malformedMessage("no marker block after the head: " + clip(text));
        }
        String[] head = text.substring(0, open).trim().split("\\s+");
        if (head.length < 2) {
            throw Fault.malformedMessage("head without task and clock: " + clip(text));
        }
        int task = integer(head[0], "task number");
        long clock = number(head[1], "clock");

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
        Kind kind = switch (marker) {
            case "Init" -> Kind.INIT;
            case "Run" -> Kind.RUN;
            case "Exit" -> Kind.EXIT;
            default -> throw Fault.malformedMessage("unknown marker \"" + marker + "\"");
        };
        int[] wishes = new int[WISH_COUNT];
        if (blocks.size() > 1 && !blocks.get(1).isBlank()) {
            String[] fields = blocks.get(1).split(";", -1);
            for (int i = 0; i < fields.length && i < WISH_COUNT; i++) {
                wishes[i] = fields[i].isBlank() ? 0 : integer(fields[i], "wish " + (i + 1));
            }
        }
        List<DetectorEvents> detectors = blocks.size() > 2 ? detectors(blocks.get(2)) : List.of();
        List<int[]> telegrams = blocks.size() > 3 ? records(blocks.get(3), "telegram") : List.of();
        List<Integer> aps = new ArrayList<>();
        if (blocks.size() > 4 && !blocks.get(4).isBlank()) {
            for (String v : blocks.get(4).split("/", -1)) {
                aps.add(v.isBlank() ? 0 : integer(v, "AP value"));
            }
        }
        List<int[]> modifs = blocks.size() > 5 ? records(blocks.get(5), "modification") : List.of();
        return new RunMessage(task, clock, kind, wishes, detectors, telegrams, aps, modifs);
    }

    /** Entries separated by "/", each "(position)" optionally, then events separated by "!". */
    private static List<DetectorEvents> detectors(String block) throws Fault {
        List<DetectorEvents> result = new ArrayList<>();
        if (block.isBlank()) return result;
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
            result.add(new DetectorEvents(position, front, rear));
            last = position;
        }
        return result;
    }

    /** Entries separated by "/", fields by ";". */
    private static List<int[]> records(String block, String what) throws Fault {
        List<int[]> result = new ArrayList<>();
        if (block.isBlank()) return result;
        for (String entry : block.split("/", -1)) {
            String[] fields = entry.split(";", -1);
            int[] values = new int[fields.length];
            for (int i = 0; i < fields.length; i++) {
                values[i] = fields[i].isBlank() ? 0 : integer(fields[i], what + " field");
            }
            result.add(values);
        }
        return result;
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
