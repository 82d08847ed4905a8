package velx.server;

import java.nio.file.Path;
import java.util.List;

/** The supply data of one data directory: controllers and centrals. Immutable. */
record Supply(Path file, List<Controller> controllers, List<Central> centrals) {
    static final String FILE_NAME = "velx_supply.xml";

    Controller controller(Identity id) {
        for (Controller c : controllers) {
            if (c.identity().equals(id)) return c;
        }
        return null;
    }

    Central central(Identity id) {
        for (Central c : centrals) {
            if (c.identity().equals(id)) return c;
        }
        return null;
    }

    /** The central that attaches the controller with this identity, or null. */
    Central centralOf(Identity controllerId) {
        for (Central c : centrals) {
            if (c.attached().contains(controllerId)) return c;
        }
        return null;
    }

    /** A supply object with a number. */
    interface Numbered {
        int number();
    }

    record PartialNode(int number, String name) implements Numbered {}

    /** offFlashing: amber flashing while the node is switched off, else dark. */
    record SignalGroup(int number, String name, int partialNode, int amber, int redAmber,
            boolean offFlashing) implements Numbered {}

    /** signalGroup: the group whose green this detector extends, 0 for none. */
    record Detector(int number, String name, int signalGroup) implements Numbered {}

    /** A green window [start, start + length) of a signal group, cycle seconds wrap around. */
    record Green(int signalGroup, int start, int length, int maxExtension, int amber,
            int redAmber) {}

    record Stage(int number, int start) {}

    record Plan(int number, String name, int cycle, int offset, List<Green> greens,
            List<Stage> stages) implements Numbered {}

    record ApValue(int number, String name, int initial) implements Numbered {}

    enum PhaseKind {
        STAGE("stage"),
        STAGE_SECOND("stageSecond"),
        CYCLE_SECOND("cycleSecond"),
        PROGRAM("program");

        final String text;

        PhaseKind(String text) {
            this.text = text;
        }
    }

    record PhaseValue(int number, String name, PhaseKind kind) implements Numbered {}

    /** apValue: the AP value the modification sets (0: none); on and off: the values it sets. */
    record Modification(int number, String name, int apValue, int on, int off)
            implements Numbered {}

    record CallPoint(int number, String name, int signalGroup, boolean checkOut,
            int maxExtension) implements Numbered {}

    record Controller(Identity identity, String name, int defaultPlan, boolean actuated,
            boolean individualTraffic, boolean publicTransport, boolean coordinated,
            List<PartialNode> partialNodes, List<SignalGroup> signalGroups,
            List<Detector> detectors, List<Plan> plans, List<ApValue> apValues,
            List<PhaseValue> phaseValues, List<Modification> modifications,
            List<CallPoint> callPoints) {
        Plan plan(int number) {
            for (Plan p : plans) {
                if (p.number() == number) return p;
            }
            return null;
        }
    }

    /**
     * One switching time of a central's day: from secondOfDay on, the attached controllers are
     * asked for this program (0: their own), node state and switches. The optional switches
     * are null when the central expresses no wish.
     */
    record Switch(int secondOfDay, int level, int mode, int program, boolean nodeOn,
            boolean coordinated, Boolean actuated, Boolean individualTraffic,
            Boolean publicTransport) {}

    record Central(Identity identity, String name, List<Identity> attached,
            List<Switch> schedule) {}
}
