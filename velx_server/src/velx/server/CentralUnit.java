package velx.server;

import java.util.List;
import velx.server.Supply.Central;
import velx.server.Supply.Switch;

/**
 * The logic of a registered central: every step it answers one wish entry per attached
 * controller, following the central's time-of-day schedule.
 */
final class CentralUnit {
    private static final int SECONDS_PER_DAY = 86400;
    private static final String NO_WISH = "5;1;0;2;0;0;0;F";

    private final Central central;
    private final String label;
    private Switch active;
    private boolean first = true;

    CentralUnit(Central central, String label) {
        this.central = central;
        this.label = label;
    }

    /** The reply's inner text: the wish vector, or {} for an exit message. */
    String step(RunMessage m) {
        if (m.kind() == RunMessage.Kind.EXIT) {
            Log.info(label + ": exit");
            first = true;
            return "{}";
        }
        Switch s = activeSwitch(central.schedule(), Math.floorMod(m.clock(), SECONDS_PER_DAY));
        if (first || s != active) {
            Log.info(label + ": " + (s == null ? "no schedule" : describe(s)));
            first = false;
            active = s;
        }
        String wish = s == null ? NO_WISH : wish(s);
        StringBuilder sb = new StringBuilder("{");
        for (int i = 0; i < central.attached().size(); i++) {
            if (i > 0) sb.append('/');
            sb.append(wish);
        }
        return sb.append('}').toString();
    }

    /**
     * The last switching time at or before this second of the day; before the first one of the
     * day, the last one of the day before. Null for an empty schedule.
     */
    static Switch activeSwitch(List<Switch> schedule, int secondOfDay) {
        if (schedule.isEmpty()) return null;
        Switch result = schedule.get(schedule.size() - 1);
        for (Switch s : schedule) {
            if (s.secondOfDay() <= secondOfDay) result = s;
        }
        return result;
    }

    /** level;mode;program;node;VA;IV;public transport;coordination (T or F). */
    static String wish(Switch s) {
        int program = s.nodeOn() ? s.program() : 0;
        int node = !s.nodeOn() ? 3 : program > 0 ? 1 : 2;
        return s.level() + ";" + s.mode() + ";" + program + ";" + node + ";"
                + onOff(s.actuated()) + ";" + onOff(s.individualTraffic()) + ";"
                + onOff(s.publicTransport()) + ";" + (s.coordinated() ? "T" : "F");
    }

    private static int onOff(Boolean b) {
        return b == null ? 0 : b ? 2 : 1;
    }

    private static String describe(Switch s) {
        int t = s.secondOfDay();
        return "schedule from " + twoDigits(t / 3600) + ":" + twoDigits(t / 60 % 60) + ":"
                + twoDigits(t % 60) + ": "
                + (s.nodeOn()
                        ? "program " + s.program() + (s.coordinated() ? ", coordinated" : "")
                        : "node off");
    }

    private static String twoDigits(int v) {
        return v < 10 ? "0" + v : Integer.toString(v);
    }
}
