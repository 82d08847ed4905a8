package velx.server;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.BooleanSupplier;
import velx.server.Supply.CallPoint;
import velx.server.Supply.Controller;
import velx.server.Supply.Green;
import velx.server.Supply.Modification;
import velx.server.Supply.PhaseValue;
import velx.server.Supply.Plan;
import velx.server.Supply.SignalGroup;
import velx.server.Supply.Stage;

/**
 * The control logic of one registered controller: fixed-time control from its signal timing
 * plans, with green extension by detectors and public-transport call points, program changes
 * at cycle end, node on/off, coordination and the operating state values. Driven by the run
 * messages; one instance per task, used by one thread at a time.
 */
final class ControllerUnit {
    // Signal group codes of a run reply.
    static final int CODE_DARK = 0;
    static final int CODE_GREEN = 3;
    static final int CODE_FLASHING = 8;
    static final int CODE_AMBER = 12;
    static final int CODE_RED = 48;
    static final int CODE_RED_AMBER = 60;

    /** Exit code in the first state field of the reply to an exit message. */
    static final int EXIT_CODE = 2;
    /** A clock step longer than this is run as this many seconds. */
    static final int MAX_STEP_SECONDS = 86400;

    // Node wishes.
    private static final int NODE_ON_WITH_PROGRAM = 1;
    private static final int NODE_ON = 2;
    private static final int NODE_OFF = 3;
    // Operating level of the wishes: the operator on site.
    private static final int LEVEL_MANUAL = 1;
    // On/off wishes.
    private static final int SWITCH_OFF = 1;
    private static final int SWITCH_ON = 2;

    /** A plan prepared for stepping: its green windows as parallel arrays. */
    private static final class PlanTable {
        final Plan plan;
        final int cycle;
        final int[] group; // signal group index
        final int[] start;
        final int[] length;
        final int[] maxExtension;
        final int[] amber;
        final int[] redAmber;
        final int[][] windowsOfGroup;
        final Stage[] stages;

        PlanTable(Plan plan, Map<Integer, Integer> groupIndex, int groupCount) {
            this.plan = plan;
            this.cycle = plan.cycle();
            List<Green> greens = plan.greens();
            int n = greens.size();
            group = new int[n];
            start = new int[n];
            length = new int[n];
            maxExtension = new int[n];
            amber = new int[n];
            redAmber = new int[n];
            int[] counts = new int[groupCount];
            for (int k = 0; k < n; k++) {
                Green g = greens.get(k);
                group[k] = groupIndex.get(g.signalGroup());
                start[k] = g.start();
                length[k] = g.length();
                maxExtension[k] = g.maxExtension();
                amber[k] = g.amber();
                redAmber[k] = g.redAmber();
                counts[group[k]]++;
            }
            windowsOfGroup = new int[groupCount][];
            for (int i = 0; i < groupCount; i++) windowsOfGroup[i] = new int[counts[i]];
            Arrays.fill(counts, 0);
            for (int k = 0; k < n; k++) windowsOfGroup[group[k]][counts[group[k]]++] = k;
            stages = plan.stages().toArray(new Stage[0]);
        }
    }

    private final Controller supply;
    private final String label;
    private final BooleanSupplier centralLed;
    private final Map<Integer, PlanTable> plans = new HashMap<>();
    private final Map<Integer, CallPoint> callPoints = new HashMap<>();
    private final Map<Integer, Modification> modifications = new HashMap<>();
    private final Map<Integer, Integer> apIndex = new HashMap<>();
    private final int[] detectorGroup; // per detector position: signal group index or -1
    private final int[] ptLimit; // per signal group index: largest call point extension
    private final boolean[] offFlashing;
    private final int groupCount;

    // Running state.
    private boolean started;
    private long lastClock;
    private PlanTable table;
    private PlanTable pending;
    private int[] extension = new int[0]; // per green window of the running plan
    private int tx;
    private boolean waitingForSync; // held at cycle second 0 until the synchronisation point
    private boolean restarted; // the cycle (re)started in this step: no second passes
    private boolean nodeOn;
    private int mode;
    private boolean actuated;
    private boolean individualTraffic;
    private boolean publicTransport;
    private boolean coordinated;
    private boolean programFault;
    private final boolean[] ptRequest;
    private final boolean[] calls;
    private final int[] ap;
    private long lastChange;
    private final int[] lastState = new int[9];
    private final int[] state = new int[9];
    private final PhaseValue[] phases;

    ControllerUnit(Controller supply, String label, BooleanSupplier centralLed) {
        this.supply = supply;
        this.label = label;
        this.centralLed = centralLed;
        List<SignalGroup> groups = supply.signalGroups();
        groupCount = groups.size();
        Map<Integer, Integer> groupIndex = new HashMap<>();
        offFlashing = new boolean[groupCount];
        for (int i = 0; i < groupCount; i++) {
            groupIndex.put(groups.get(i).number(), i);
            offFlashing[i] = groups.get(i).offFlashing();
        }
        for (Plan p : supply.plans()) {
            plans.put(p.number(), new PlanTable(p, groupIndex, groupCount));
        }
        detectorGroup = new int[supply.detectors().size()];
        for (int i = 0; i < detectorGroup.length; i++) {
            int sg = supply.detectors().get(i).signalGroup();
            detectorGroup[i] = sg == 0 ? -1 : groupIndex.get(sg);
        }
        ptLimit = new int[groupCount];
        for (CallPoint cp : supply.callPoints()) {
            callPoints.put(cp.number(), cp);
            int g = groupIndex.get(cp.signalGroup());
            ptLimit[g] = Math.max(ptLimit[g], cp.maxExtension());
        }
        for (Modification m : supply.modifications()) modifications.put(m.number(), m);
        for (int i = 0; i < supply.apValues().size(); i++) {
            apIndex.put(supply.apValues().get(i).number(), i);
        }
        ptRequest = new boolean[groupCount];
        calls = new boolean[groupCount];
        ap = new int[supply.apValues().size()];
        phases = supply.phaseValues().toArray(new PhaseValue[0]);
        List<byte[]> texts = new ArrayList<>();
        byte[][] layout = replyLayout(texts);
        textBefore = Arrays.copyOf(layout, layout.length - 1);
        textAfter = layout[layout.length - 1];
        values = new long[textBefore.length];
    }

    /** Handles one run message and writes the reply payload. */
    void step(RunMessage m, ByteText out) {
        if (m.kind() == RunMessage.Kind.EXIT) {
            started = false;
            Log.info(label + ": exit");
            reply(m.clock(), true, out);
            return;
        }
        if (m.kind() == RunMessage.Kind.INIT || !started) {
            start(m);
        } else {
            applyWishes(m, m.clock(), false);
            applyInputs(m);
            advance(m.clock());
        }
        reply(m.clock(), false, out);
    }

    // ---- Start and wishes

    private void start(RunMessage m) {
        started = true;
        lastClock = m.clock();
        table = plans.get(supply.defaultPlan());
        pending = null;
        tx = 0;
        waitingForSync = false;
        extension = table == null ? new int[0] : new int[table.group.length];
        nodeOn = true;
        mode = 1;
        actuated = supply.actuated();
        individualTraffic = supply.individualTraffic();
        publicTransport = supply.publicTransport();
        coordinated = supply.coordinated();
        programFault = false;
        Arrays.fill(ptRequest, false);
        for (int i = 0; i < ap.length; i++) ap[i] = supply.apValues().get(i).initial();
        applyWishes(m, m.clock(), true);
        applyInputs(m);
        restarted = false;
        lastChange = m.clock();
        stateValues(lastState);
        Log.info(label + ": started with signal program " + programNumber() + ", node "
                + (nodeOn ? "on" : "off") + (coordinated ? ", coordinated" : "")
                + ", cycle second " + tx);
    }

    private void applyWishes(RunMessage w, long clock, boolean starting) {
        if (w.wish(RunMessage.MODE) > 0) mode = w.wish(RunMessage.MODE);

        int program = w.wish(RunMessage.PROGRAM);
        int node = w.wish(RunMessage.NODE);
        if (program > 0 && node != NODE_OFF) {
            PlanTable wished = plans.get(program);
            if (wished == null) {
                if (!programFault) {
                    Log.info(label + ": signal program " + program + " is wished but not supplied");
                }
                programFault = true;
            } else {
                programFault = false;
                if (wished == table) {
                    pending = null;
                } else if (wished != pending) {
                    pending = wished;
                    Log.info(label + ": signal program " + program + " wished, running "
                            + programNumber());
                }
            }
        } else {
            programFault = false;
        }

        // The operator's switches count at the manual level. At the central level the controller
        // follows its central, or, without one, the switch states of its own supply.
        boolean led = centralLed.getAsBoolean();
        if (w.wish(RunMessage.LEVEL) == LEVEL_MANUAL || led) {
            actuated = switchWish(w.wish(RunMessage.VA), actuated);
            individualTraffic = switchWish(w.wish(RunMessage.IV), individualTraffic);
            publicTransport = switchWish(w.wish(RunMessage.PUBLIC_TRANSPORT), publicTransport);
        }
        if (!publicTransport) Arrays.fill(ptRequest, false);

        // A controller led by a central gets the central's coding: 0 uncoordinated, else
        // coordinated; otherwise 2 coordinated, 1 uncoordinated, 0 no wish.
        int coordination = w.wish(RunMessage.COORDINATION);
        boolean wasCoordinated = coordinated;
        if (led) {
            coordinated = coordination != 0;
        } else if (coordination == SWITCH_ON) {
            coordinated = true;
        } else if (coordination == SWITCH_OFF) {
            coordinated = false;
        }
        if (!starting && wasCoordinated != coordinated) {
            Log.info(label + ": " + (coordinated ? "coordinated" : "uncoordinated")
                    + " from the next cycle end");
        }

        boolean wasOn = nodeOn;
        if (node == NODE_OFF) {
            nodeOn = false;
        } else if (node == NODE_ON_WITH_PROGRAM || node == NODE_ON) {
            nodeOn = true;
        }
        if (!nodeOn || table == null || starting || !wasOn) {
            // No cycle is running: a wished program takes effect at once.
            if (pending != null) activate(pending);
            if (nodeOn && table != null && (starting || !wasOn)) restartCycle(clock);
        }
        if (!starting && wasOn != nodeOn) {
            Log.info(label + ": node switched " + (nodeOn ? "on" : "off"));
        }
    }

    private static boolean switchWish(int wish, boolean current) {
        return wish == SWITCH_ON ? true : wish == SWITCH_OFF ? false : current;
    }

    private void activate(PlanTable next) {
        if (table != null && table != next) {
            Log.info(label + ": signal program " + table.plan.number() + " -> "
                    + next.plan.number());
        }
        table = next;
        pending = null;
        extension = new int[next.group.length];
    }

    private void restartCycle(long clock) {
        tx = coordinated ? synchronizedSecond(table, clock) : 0;
        waitingForSync = false;
        restarted = true;
        Arrays.fill(extension, 0);
    }

    private static int synchronizedSecond(PlanTable t, long clock) {
        return (int) Math.floorMod(clock - t.plan.offset(), (long) t.cycle);
    }

    // ---- Inputs of a step

    private void applyInputs(RunMessage m) {
        for (int i = 0; i < m.apCount() && i < ap.length; i++) ap[i] = m.apValue(i);

        RunMessage.Records mods = m.modifications();
        for (int k = 0; k < mods.count(); k++) {
            Modification def = modifications.get(mods.field(k, 0));
            int wish = mods.field(k, 1);
            if (def == null || def.apValue() == 0 || wish == 0) continue;
            int index = apIndex.get(def.apValue());
            if (wish == SWITCH_ON) ap[index] = def.on();
            else if (wish == SWITCH_OFF) ap[index] = def.off();
        }

        RunMessage.Records telegrams = m.telegrams();
        for (int k = 0; k < telegrams.count(); k++) telegram(telegrams, k);

        Arrays.fill(calls, false);
        for (int k = 0; k < m.detectorCount(); k++) {
            int position = m.detectorPosition(k);
            if (m.frontEnds(k) > 0 && position < detectorGroup.length
                    && detectorGroup[position] >= 0) {
                calls[detectorGroup[position]] = true;
            }
        }
    }

    private void telegram(RunMessage.Records t, int k) {
        CallPoint cp = callPoints.get(t.field(k, 0));
        String what;
        if (cp == null) {
            what = "public-transport telegram at unknown ";
        } else if (cp.checkOut()) {
            ptRequest[groupIndexOf(cp.signalGroup())] = false;
            what = "public-transport check-out, ";
        } else if (publicTransport) {
            ptRequest[groupIndexOf(cp.signalGroup())] = true;
            what = "public-transport request for signal group " + cp.signalGroup() + ", ";
        } else {
            what = "public-transport telegram ignored (switched off), ";
        }
        if (Log.infoEnabled()) {
            Log.info(label + ": " + what + "call point " + t.field(k, 0) + " line "
                    + t.field(k, 1) + " course " + t.field(k, 2) + " route " + t.field(k, 3)
                    + " priority " + t.field(k, 4) + " length " + t.field(k, 5) + " door "
                    + t.field(k, 6) + " delay " + t.field(k, 7));
        }
    }

    private int groupIndexOf(int number) {
        List<SignalGroup> groups = supply.signalGroups();
        for (int i = 0; i < groups.size(); i++) {
            if (groups.get(i).number() == number) return i;
        }
        return -1;
    }

    // ---- Running the cycle

    private void advance(long clock) {
        long dt = clock - lastClock;
        lastClock = clock;
        if (restarted) {
            restarted = false;
            return;
        }
        if (dt <= 0 || !nodeOn || table == null) return;
        int n = (int) Math.min(dt, MAX_STEP_SECONDS);
        for (int i = 0; i < n; i++) advanceOneSecond(clock - n + 1 + i, i == 0);
    }

    private void advanceOneSecond(long clockAfter, boolean withCalls) {
        PlanTable t = table;
        // A window in its last green second is extended by a public-transport request (up to
        // the call point's limit) or by a detector call (up to the window's limit).
        for (int k = 0; k < t.group.length; k++) {
            int d = Math.floorMod(tx - t.start[k], t.cycle);
            if (d != t.length[k] + extension[k] - 1) continue;
            int g = t.group[k];
            boolean byPt = publicTransport && ptRequest[g]
                    && extension[k] < Math.max(t.maxExtension[k], ptLimit[g]);
            boolean byDetector = actuated && withCalls && calls[g]
                    && extension[k] < t.maxExtension[k];
            if (byPt || byDetector) extension[k]++;
        }

        int next = tx + 1;
        if (waitingForSync) {
            // Coordinated: the cycle waits at its start until the synchronisation point.
            next = 0;
            waitingForSync = coordinated && synchronizedSecond(t, clockAfter) != 0;
        } else if (next >= t.cycle) {
            if (pending != null) activate(pending);
            t = table;
            next = 0;
            waitingForSync = coordinated && synchronizedSecond(t, clockAfter) != 0;
        }
        tx = next;

        for (int k = 0; k < t.group.length; k++) {
            int d = Math.floorMod(tx - t.start[k], t.cycle);
            if (d == 0) {
                extension[k] = 0;
            } else if (d == t.length[k] + extension[k]) {
                ptRequest[t.group[k]] = false; // this green has ended
            }
        }
    }

    // ---- Outputs

    private int code(int g) {
        if (!nodeOn || table == null) return offFlashing[g] ? CODE_FLASHING : CODE_DARK;
        PlanTable t = table;
        int best = CODE_RED;
        for (int k : t.windowsOfGroup[g]) {
            int d = Math.floorMod(tx - t.start[k], t.cycle);
            int green = t.length[k] + extension[k];
            if (d < green) return CODE_GREEN;
            if (d < green + t.amber[k]) {
                best = CODE_AMBER;
            } else if (t.redAmber[k] > 0 && d >= t.cycle - t.redAmber[k] && best == CODE_RED) {
                best = CODE_RED_AMBER;
            }
        }
        return best;
    }

    private boolean running() {
        return nodeOn && table != null;
    }

    private int programNumber() {
        return table == null ? 0 : table.plan.number();
    }

    private int cycleSecond() {
        return running() ? tx : 0;
    }

    /** The current stage, or null. */
    private Stage stage() {
        if (!running() || table.stages.length == 0) return null;
        Stage current = table.stages[table.stages.length - 1];
        for (Stage s : table.stages) {
            if (s.start() <= tx) current = s;
        }
        return current;
    }

    private int phaseValue(PhaseValue p) {
        return switch (p.kind()) {
            case STAGE -> {
                Stage s = stage();
                yield s == null ? 0 : s.number();
            }
            case STAGE_SECOND -> {
                Stage s = stage();
                yield s == null ? 0 : Math.floorMod(tx - s.start(), table.cycle);
            }
            case CYCLE_SECOND -> cycleSecond();
            case PROGRAM -> programNumber();
        };
    }

    private boolean ptActive() {
        if (!publicTransport) return false;
        for (boolean b : ptRequest) {
            if (b) return true;
        }
        return false;
    }

    /** The state values without the time stamp, in the order of the reply. */
    private void stateValues(int[] v) {
        v[0] = programFault ? 1 : 0;
        v[1] = mode;
        v[2] = programNumber();
        v[3] = running() ? 1 : 0;
        v[4] = ptActive() ? 1 : 0;
        v[5] = actuated ? 1 : 0;
        v[6] = individualTraffic ? 1 : 0;
        v[7] = publicTransport ? 1 : 0;
        v[8] = coordinated ? 1 : 0;
    }

    /**
     * The reply's numbers are written in one loop, each after the text that precedes it, which
     * is the same from step to step: the compiled code of a step stays small.
     */
    private void reply(long clock, boolean exit, ByteText sb) {
        int[] state = this.state;
        stateValues(state);
        if (!Arrays.equals(state, lastState)) {
            System.arraycopy(state, 0, lastState, 0, state.length);
            lastChange = clock;
        }
        long[] v = values;
        v[0] = clock;
        v[1] = cycleSecond();
        v[2] = exit ? EXIT_CODE : state[0];
        v[3] = lastChange;
        for (int i = 1; i < state.length; i++) v[3 + i] = state[i];
        int k = 3 + state.length;
        for (int g = 0; g < groupCount; g++) v[k++] = code(g);
        for (PhaseValue p : phases) v[k++] = phaseValue(p);
        for (int a : ap) v[k++] = a;
        byte[][] before = textBefore;
        for (int i = 0; i < k; i++) sb.append(before[i]).append(v[i]);
        sb.append(textAfter);
    }

    // The numbers of a reply and the text before each of them and after the last.
    private final long[] values;
    private final byte[][] textBefore;
    private final byte[] textAfter;

    /** The text around the numbers of a reply: clock:{Tx}{Ist}{SGR}{}{phases}{AP}. */
    private byte[][] replyLayout(List<byte[]> texts) {
        StringBuilder pending = new StringBuilder();
        texts.add(Ascii.bytes(""));
        texts.add(Ascii.bytes(":{"));
        for (int i = 0; i < 10; i++) texts.add(Ascii.bytes(i == 0 ? "}{" : ","));
        pending.append("}{");
        String afterGroups = "}{}{";
        for (int[] list : new int[][] {{groupCount, 0}, {phases.length, 1}, {ap.length, 2}}) {
            for (int i = 0; i < list[0]; i++) {
                texts.add(Ascii.bytes(i == 0 ? pending.toString() : "/"));
            }
            if (list[0] > 0) pending.setLength(0);
            pending.append(list[1] == 0 ? afterGroups : list[1] == 1 ? "}{" : "}");
        }
        texts.add(Ascii.bytes(pending.toString()));
        return texts.toArray(new byte[0][]);
    }
}
