package velx.server;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import javax.xml.parsers.DocumentBuilder;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.xml.sax.SAXException;
import org.xml.sax.SAXParseException;
import velx.server.Supply.ApValue;
import velx.server.Supply.CallPoint;
import velx.server.Supply.Central;
import velx.server.Supply.Controller;
import velx.server.Supply.Detector;
import velx.server.Supply.Green;
import velx.server.Supply.Modification;
import velx.server.Supply.PartialNode;
import velx.server.Supply.PhaseKind;
import velx.server.Supply.PhaseValue;
import velx.server.Supply.Plan;
import velx.server.Supply.SignalGroup;
import velx.server.Supply.Stage;
import velx.server.Supply.Switch;

/**
 * Reads and checks the supply file of a data directory. Every problem found is reported, each
 * with the place where it was found; a supply with any problem is not used.
 */
final class SupplyReader {
    /** The supply cannot be used; the message lists every problem. */
    static final class SupplyException extends Exception {
        private static final long serialVersionUID = 1L;

        SupplyException(String message) {
            super(message);
        }
    }

    /** Largest supply file read. */
    static final long MAX_FILE_SIZE = 16L * 1024 * 1024;
    private static final int MAX_REPORTED_PROBLEMS = 20;

    private final List<String> problems = new ArrayList<>();

    private SupplyReader() {}

    static Supply read(Path directory) throws SupplyException {
        Path file = directory.resolve(Supply.FILE_NAME);
        Document doc;
        try {
            if (Files.size(file) > MAX_FILE_SIZE) {
                throw new SupplyException(file + " is larger than " + MAX_FILE_SIZE + " bytes");
            }
            DocumentBuilder builder = Xml.newBuilder();
            try (InputStream in = Files.newInputStream(file)) {
                doc = Xml.parse(builder, in);
            }
        } catch (NoSuchFileException e) {
            throw new SupplyException("no supply file " + file);
        } catch (SAXParseException e) {
            throw new SupplyException(file + " is no well-formed XML (line " + e.getLineNumber()
                    + ", column " + e.getColumnNumber() + "): " + e.getMessage());
        } catch (SAXException | IOException e) {
            throw new SupplyException(file + " cannot be read: " + e.getMessage());
        }
        return new SupplyReader().readDocument(file, doc);
    }

    private Supply readDocument(Path file, Document doc) throws SupplyException {
        Element root = doc.getDocumentElement();
        List<Controller> controllers = new ArrayList<>();
        List<Central> centrals = new ArrayList<>();
        if (!Xml.localName(root).equals("VelxSupply")) {
            problem("the root element must be VelxSupply, not " + Xml.localName(root));
        } else {
            attributes(root, "VelxSupply");
            Set<Identity> identities = new HashSet<>();
            for (Element e : Xml.children(root)) {
                switch (Xml.localName(e)) {
                    case "Controller" -> {
                        Controller c = controller(e);
                        if (c != null && !identities.add(c.identity())) {
                            problem("Controller " + c.identity() + ": identity used twice");
                        }
                        if (c != null) controllers.add(c);
                    }
                    case "Central" -> {
                        Central c = central(e);
                        if (c != null && !identities.add(c.identity())) {
                            problem("Central " + c.identity() + ": identity used twice");
                        }
                        if (c != null) centrals.add(c);
                    }
                    default -> problem("unknown element " + Xml.localName(e) + " in VelxSupply");
                }
            }
        }
        if (!problems.isEmpty()) {
            StringBuilder sb = new StringBuilder(file + " has " + problems.size()
                    + (problems.size() == 1 ? " problem" : " problems") + ":");
            for (int i = 0; i < problems.size() && i < MAX_REPORTED_PROBLEMS; i++) {
                sb.append("\n  ").append(problems.get(i));
            }
            if (problems.size() > MAX_REPORTED_PROBLEMS) sb.append("\n  ...");
            throw new SupplyException(sb.toString());
        }
        return new Supply(file, List.copyOf(controllers), List.copyOf(centrals));
    }

    // ---- Controllers

    private Controller controller(Element e) {
        attributes(e, "Controller", "znr", "fnr", "relKnoten", "name", "defaultPlan", "actuated",
                "individualTraffic", "publicTransport", "coordinated");
        Identity id = identity(e, "Controller");
        if (id == null) return null;
        final String w = "Controller " + id;
        String name = text(e, "name", "Controller " + id.fnr());

        List<PartialNode> nodes = new ArrayList<>();
        List<SignalGroup> groups = new ArrayList<>();
        List<Detector> detectors = new ArrayList<>();
        List<Plan> plans = new ArrayList<>();
        List<ApValue> aps = new ArrayList<>();
        List<PhaseValue> phases = new ArrayList<>();
        List<Modification> modifs = new ArrayList<>();
        List<CallPoint> callPoints = new ArrayList<>();
        List<Element> planElements = new ArrayList<>();
        List<Element> detectorElements = new ArrayList<>();
        List<Element> modifElements = new ArrayList<>();
        List<Element> callPointElements = new ArrayList<>();
        List<Element> groupElements = new ArrayList<>();
        for (Element c : Xml.children(e)) {
            switch (Xml.localName(c)) {
                case "PartialNode" -> {
                    String where = w + ", PartialNode";
                    attributes(c, where, "number", "name");
                    int nr = number(c, where);
                    nodes.add(new PartialNode(nr, text(c, "name", "TK" + nr)));
                }
                case "SignalGroup" -> groupElements.add(c);
                case "Detector" -> detectorElements.add(c);
                case "Plan" -> planElements.add(c);
                case "APValue" -> {
                    String where = w + ", APValue";
                    attributes(c, where, "number", "name", "value");
                    int nr = number(c, where);
                    aps.add(new ApValue(nr, text(c, "name", "AP" + nr),
                            integer(c, "value", 0, Integer.MIN_VALUE, where)));
                }
                case "PhaseValue" -> {
                    String where = w + ", PhaseValue";
                    attributes(c, where, "number", "name", "kind");
                    int nr = number(c, where);
                    phases.add(new PhaseValue(nr, text(c, "name", "Phase" + nr),
                            phaseKind(c, where + " " + nr)));
                }
                case "Modification" -> modifElements.add(c);
                case "CallPoint" -> callPointElements.add(c);
                default -> problem(w + ": unknown element " + Xml.localName(c));
            }
        }
        unique(nodes, w + ", PartialNode");
        Set<Integer> nodeNumbers = numbers(nodes);

        for (Element c : groupElements) {
            String where = w + ", SignalGroup";
            attributes(c, where, "number", "name", "partialNode", "amber", "redAmber", "off");
            int nr = number(c, where);
            where += " " + nr;
            int node = integer(c, "partialNode", 0, 1, where);
            if (node != 0 && !nodeNumbers.contains(node)) {
                problem(where + ": partial node " + node + " does not exist");
            }
            String off = text(c, "off", "dark");
            if (!off.equals("dark") && !off.equals("flashing")) {
                problem(where + ": off must be dark or flashing, not \"" + off + "\"");
            }
            groups.add(new SignalGroup(nr, text(c, "name", "K" + nr), node,
                    integer(c, "amber", 3, 0, where), integer(c, "redAmber", 1, 0, where),
                    off.equals("flashing")));
        }
        unique(groups, w + ", SignalGroup");
        Set<Integer> groupNumbers = numbers(groups);

        for (Element c : detectorElements) {
            String where = w + ", Detector";
            attributes(c, where, "number", "name", "signalGroup");
            int nr = number(c, where);
            where += " " + nr;
            int sg = groupReference(c, false, groupNumbers, where);
            detectors.add(new Detector(nr, text(c, "name", "D" + nr), sg));
        }
        unique(detectors, w + ", Detector");

        unique(aps, w + ", APValue");
        Set<Integer> apNumbers = numbers(aps);
        unique(phases, w + ", PhaseValue");

        for (Element c : modifElements) {
            String where = w + ", Modification";
            attributes(c, where, "number", "name", "apValue", "on", "off");
            int nr = number(c, where);
            where += " " + nr;
            int ap = integer(c, "apValue", 0, 1, where);
            if (ap != 0 && !apNumbers.contains(ap)) {
                problem(where + ": AP value " + ap + " does not exist");
            }
            modifs.add(new Modification(nr, text(c, "name", "Modif" + nr), ap,
                    integer(c, "on", 1, Integer.MIN_VALUE, where),
                    integer(c, "off", 0, Integer.MIN_VALUE, where)));
        }
        unique(modifs, w + ", Modification");

        for (Element c : callPointElements) {
            String where = w + ", CallPoint";
            attributes(c, where, "number", "name", "signalGroup", "type", "maxExtension");
            int nr = number(c, where);
            where += " " + nr;
            int sg = groupReference(c, true, groupNumbers, where);
            String type = text(c, "type", "checkIn");
            if (!type.equals("checkIn") && !type.equals("checkOut")) {
                problem(where + ": type must be checkIn or checkOut, not \"" + type + "\"");
            }
            callPoints.add(new CallPoint(nr, text(c, "name", "MP" + nr), sg,
                    type.equals("checkOut"), integer(c, "maxExtension", 0, 0, where)));
        }
        unique(callPoints, w + ", CallPoint");

        for (Element c : planElements) {
            Plan p = plan(c, w, groups, callPoints);
            if (p != null) plans.add(p);
        }
        unique(plans, w + ", Plan");

        int defaultPlan = integer(e, "defaultPlan", 0, 1, w);
        if (defaultPlan != 0 && byNumber(plans, defaultPlan) == null) {
            problem(w + ": default plan " + defaultPlan + " does not exist");
        }
        int firstPlan = defaultPlan != 0 ? defaultPlan
                : plans.isEmpty() ? 0 : plans.get(0).number();
        return new Controller(id, name, firstPlan, bool(e, "actuated", false, w),
                bool(e, "individualTraffic", false, w),
                bool(e, "publicTransport", false, w), bool(e, "coordinated", false, w),
                List.copyOf(nodes), List.copyOf(groups), List.copyOf(detectors),
                List.copyOf(plans), List.copyOf(aps), List.copyOf(phases), List.copyOf(modifs),
                List.copyOf(callPoints));
    }

    private Plan plan(Element e, String owner, List<SignalGroup> groups,
            List<CallPoint> callPoints) {
        String where = owner + ", Plan";
        attributes(e, where, "number", "name", "cycle", "offset");
        int nr = number(e, where);
        where += " " + nr;
        int cycle = required(e, "cycle", 1, where);
        if (cycle == INVALID) return null;
        if (cycle > 3600) problem(where + ": cycle must not exceed 3600 s");
        int offset = integer(e, "offset", 0, 0, where);
        if (offset >= cycle) problem(where + ": offset must be below the cycle time " + cycle);

        List<Green> greens = new ArrayList<>();
        List<Stage> stages = new ArrayList<>();
        Set<Integer> groupNumbers = numbers(groups);
        for (Element c : Xml.children(e)) {
            switch (Xml.localName(c)) {
                case "Green" -> {
                    String gw = where + ", Green";
                    attributes(c, gw, "signalGroup", "start", "end", "maxExtension", "amber",
                            "redAmber");
                    int sg = groupReference(c, true, groupNumbers, gw);
                    gw += " of signal group " + sg;
                    int start = required(c, "start", 0, gw);
                    int end = required(c, "end", 0, gw);
                    if (start == INVALID || end == INVALID) continue;
                    if (start >= cycle || end > cycle) {
                        problem(gw + ": start must be below and end at most the cycle time "
                                + cycle);
                        continue;
                    }
                    int length = Math.floorMod(end - start, cycle);
                    if (length == 0) {
                        problem(gw + ": the green window is empty (start equals end)");
                        continue;
                    }
                    SignalGroup group = byNumber(groups, sg);
                    int amber = integer(c, "amber", group == null ? 3 : group.amber(), 0, gw);
                    int redAmber =
                            integer(c, "redAmber", group == null ? 1 : group.redAmber(), 0, gw);
                    int maxExt = integer(c, "maxExtension", 0, 0, gw);
                    int ptExt = 0;
                    for (CallPoint cp : callPoints) {
                        if (cp.signalGroup() == sg) ptExt = Math.max(ptExt, cp.maxExtension());
                    }
                    int need = length + Math.max(maxExt, ptExt) + amber + redAmber;
                    if (need > cycle) {
                        problem(gw + ": green " + length + " s + extension "
                                + Math.max(maxExt, ptExt) + " s + amber " + amber
                                + " s + red-amber " + redAmber + " s exceed the cycle time "
                                + cycle + " s");
                    }
                    greens.add(new Green(sg, start, length, maxExt, amber, redAmber));
                }
                case "Stage" -> {
                    String sw = where + ", Stage";
                    attributes(c, sw, "number", "start");
                    int snr = number(c, sw);
                    int start = required(c, "start", 0, sw + " " + snr);
                    if (start == INVALID) continue;
                    if (start >= cycle) {
                        problem(sw + " " + snr + ": start must be below the cycle time " + cycle);
                        continue;
                    }
                    stages.add(new Stage(snr, start));
                }
                default -> problem(where + ": unknown element " + Xml.localName(c));
            }
        }
        int[] starts = new int[stages.size()];
        for (int i = 0; i < starts.length; i++) starts[i] = stages.get(i).start();
        uniqueKeys(starts, where + ", Stage start");
        stages.sort(BY_START);
        return new Plan(nr, text(e, "name", "SP" + nr), cycle, offset, List.copyOf(greens),
                List.copyOf(stages));
    }

    private PhaseKind phaseKind(Element c, String where) {
        String text = text(c, "kind", "stage");
        for (PhaseKind k : PhaseKind.values()) {
            if (k.text.equals(text)) return k;
        }
        problem(where + ": kind must be stage, stageSecond, cycleSecond or program, not \""
                + text + "\"");
        return PhaseKind.STAGE;
    }

    // ---- Centrals

    private Central central(Element e) {
        attributes(e, "Central", "znr", "fnr", "relKnoten", "name");
        Identity id = identity(e, "Central");
        if (id == null) return null;
        String where = "Central " + id;
        List<Identity> attached = new ArrayList<>();
        List<Switch> schedule = new ArrayList<>();
        for (Element c : Xml.children(e)) {
            switch (Xml.localName(c)) {
                case "AttachedController" -> {
                    attributes(c, where + ", AttachedController", "znr", "fnr", "relKnoten");
                    Identity a = identity(c, where + ", AttachedController");
                    if (a == null) continue;
                    if (attached.contains(a)) {
                        problem(where + ": controller " + a + " is attached twice");
                    }
                    attached.add(a);
                }
                case "Switch" -> {
                    Switch s = switchTime(c, where);
                    if (s != null) schedule.add(s);
                }
                default -> problem(where + ": unknown element " + Xml.localName(c));
            }
        }
        int[] times = new int[schedule.size()];
        for (int i = 0; i < times.length; i++) times[i] = schedule.get(i).secondOfDay();
        uniqueKeys(times, where + ", Switch time");
        schedule.sort(BY_TIME);
        return new Central(id, text(e, "name", "Central " + id.znr()), List.copyOf(attached),
                List.copyOf(schedule));
    }

    private Switch switchTime(Element c, String owner) {
        String where = owner + ", Switch";
        attributes(c, where, "at", "level", "mode", "program", "node", "coordinated", "actuated",
                "individualTraffic", "publicTransport");
        String at = c.getAttribute("at").trim();
        int second = timeOfDay(at);
        if (second < 0) {
            problem(where + ": at must be a time of day hh:mm or hh:mm:ss, not \"" + at + "\"");
            return null;
        }
        where += " " + at;
        String node = text(c, "node", "on");
        if (!node.equals("on") && !node.equals("off")) {
            problem(where + ": node must be on or off, not \"" + node + "\"");
        }
        return new Switch(second, integer(c, "level", 5, 0, where), integer(c, "mode", 1, 0, where),
                integer(c, "program", 0, 0, where), !node.equals("off"),
                bool(c, "coordinated", false, where), optionalBool(c, "actuated", where),
                optionalBool(c, "individualTraffic", where),
                optionalBool(c, "publicTransport", where));
    }

    /** Seconds since midnight of "hh:mm" or "hh:mm:ss", or -1. */
    static int timeOfDay(String text) {
        String[] parts = text.split(":", -1);
        if (parts.length < 2 || parts.length > 3) return -1;
        int[] limits = {24, 60, 60};
        int seconds = 0;
        for (int i = 0; i < 3; i++) {
            int v = 0;
            if (i < parts.length) {
                if (parts[i].isEmpty() || parts[i].length() > 2
                        || !digits(parts[i])) {
                    return -1;
                }
                v = Integer.parseInt(parts[i]);
                if (v >= limits[i]) return -1;
            }
            seconds = seconds * 60 + v;
        }
        return seconds;
    }

    // ---- Attribute helpers

    private void problem(String text) {
        problems.add(text);
    }

    private void attributes(Element e, String where, String... allowed) {
        NamedNodeMap attrs = e.getAttributes();
        for (int i = 0; i < attrs.getLength(); i++) {
            Attr a = (Attr) attrs.item(i);
            String name = Xml.localName(a);
            if (a.getName().startsWith("xmlns")) continue;
            boolean known = false;
            for (String s : allowed) known |= s.equals(name);
            if (!known) problem(where + ": unknown attribute " + name);
        }
    }

    private Identity identity(Element e, String where) {
        int znr = required(e, "znr", 0, where);
        int fnr = required(e, "fnr", 0, where);
        if (znr == INVALID || fnr == INVALID) return null;
        return new Identity(znr, fnr, integer(e, "relKnoten", 0, 0, where));
    }

    private int number(Element e, String where) {
        int nr = required(e, "number", 1, where);
        return nr == INVALID ? -1 : nr;
    }

    private int groupReference(Element e, boolean required, Set<Integer> groups, String where) {
        int sg = integer(e, "signalGroup", 0, 1, where);
        if (sg == 0) {
            if (required) problem(where + ": attribute signalGroup is missing");
        } else if (!groups.contains(sg)) {
            problem(where + ": signal group " + sg + " does not exist");
        }
        return sg;
    }

    private static String text(Element e, String name, String fallback) {
        return e.hasAttribute(name) ? e.getAttribute(name).trim() : fallback;
    }

    /** Result of required() when the attribute is missing or bad (the problem is recorded). */
    private static final int INVALID = Integer.MIN_VALUE;

    private int required(Element e, String name, int minimum, String where) {
        if (!e.hasAttribute(name)) {
            problem(where + ": attribute " + name + " is missing");
            return INVALID;
        }
        return integer(e, name, INVALID, minimum, where);
    }

    /** An integer attribute; a missing one gives the fallback, a bad one a problem. */
    private int integer(Element e, String name, int fallback, int minimum, String where) {
        if (!e.hasAttribute(name)) return fallback;
        String text = e.getAttribute(name).trim();
        try {
            int v = Integer.parseInt(text);
            if (v < minimum) {
                problem(where + ": " + name + " must be " + minimum + " or more, not " + v);
                return fallback;
            }
            return v;
        } catch (NumberFormatException ex) {
            problem(where + ": " + name + " is not a whole number: \"" + text + "\"");
            return fallback;
        }
    }

    private boolean bool(Element e, String name, boolean fallback, String where) {
        Boolean b = optionalBool(e, name, where);
        return b == null ? fallback : b;
    }

    private Boolean optionalBool(Element e, String name, String where) {
        if (!e.hasAttribute(name)) return null;
        String text = e.getAttribute(name).trim().toLowerCase(Locale.ROOT);
        if (text.equals("true")) return Boolean.TRUE;
        if (text.equals("false")) return Boolean.FALSE;
        problem(where + ": " + name + " must be true or false, not \"" + text + "\"");
        return null;
    }

    // Plain loops and classes instead of lambdas and streams: each lambda costs the server's
    // start a little CPU time.

    private void unique(List<? extends Supply.Numbered> items, String where) {
        int[] keys = new int[items.size()];
        for (int i = 0; i < keys.length; i++) keys[i] = items.get(i).number();
        uniqueKeys(keys, where);
    }

    private void uniqueKeys(int[] keys, String where) {
        Set<Integer> seen = new HashSet<>();
        for (int k : keys) {
            if (k != -1 && !seen.add(k)) problem(where + " " + k + " is defined twice");
        }
    }

    private static Set<Integer> numbers(List<? extends Supply.Numbered> items) {
        Set<Integer> result = new HashSet<>();
        for (Supply.Numbered item : items) result.add(item.number());
        return Collections.unmodifiableSet(result);
    }

    private static <T extends Supply.Numbered> T byNumber(List<T> items, int number) {
        for (T item : items) {
            if (item.number() == number) return item;
        }
        return null;
    }

    private static boolean digits(String text) {
        for (int i = 0; i < text.length(); i++) {
            if (!Character.isDigit(text.charAt(i))) return false;
        }
        return true;
    }

    private static final Comparator<Stage> BY_START = new ByStart();
    private static final Comparator<Switch> BY_TIME = new ByTime();

    private static final class ByStart implements Comparator<Stage> {
        @Override
        public int compare(Stage a, Stage b) {
            return Integer.compare(a.start(), b.start());
        }
    }

    private static final class ByTime implements Comparator<Switch> {
        @Override
        public int compare(Switch a, Switch b) {
            return Integer.compare(a.secondOfDay(), b.secondOfDay());
        }
    }

}
