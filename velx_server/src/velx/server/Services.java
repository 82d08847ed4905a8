package velx.server;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.function.BooleanSupplier;
import javax.xml.parsers.DocumentBuilder;
import org.w3c.dom.Element;
import org.xml.sax.SAXException;
import velx.server.Supply.Central;
import velx.server.Supply.Controller;

/**
 * The services of the server: request bytes in, reply bytes out. Not thread-safe; the HTTP side
 * calls it under one lock, one request at a time.
 */
final class Services {
    static final String EXIT_TEXT = "Exit Server now!";

    // The services, by route.
    private static final int GET_TASK_LIST = 0;
    private static final int REMOVE_TASK = 1;
    private static final int SET_TASK = 2;
    private static final int GET_OBJECT_LIST = 3;
    private static final int EXECUTE_EXIT = 4;
    private static final int GET_DATA_DIR = 5;
    private static final int SET_DATA_DIR = 6;
    private static final int PUT_MESSAGE = 7;
    private static final int ADD_UNIT = 8;

    private record Route(String requestElement, int service) {}

    private final Map<String, Route> routes = new LinkedHashMap<>();
    private DocumentBuilder parser;
    private final RunMessage run = new RunMessage();
    private final Map<Integer, Task> tasks = new LinkedHashMap<>();
    // The same tasks by number, for the run messages: no boxing, no hashing.
    private Task[] taskByNumber = new Task[64];
    private int nextTaskId = 1;

    private Path dataDir;
    private String dataDirText;
    private Supply supply;
    private String supplyProblem;

    Services(Path initialDataDir, String initialDataDirText) {
        route("PDService/getTaskList", "GetTaskListRequest", GET_TASK_LIST);
        route("PDService/removeTask", "RemoveTaskRequest", REMOVE_TASK);
        route("PDService/setTask", "SetTaskRequest", SET_TASK);
        route("PDService/getObjectList", "ObjectListRequest", GET_OBJECT_LIST);
        route("PDService/executeExit", "ExecuteExitRequest", EXECUTE_EXIT);
        route("DDService/getDataDir", "GetDataDirRequest", GET_DATA_DIR);
        route("DDService/setDataDir", "SetDataDirRequest", SET_DATA_DIR);
        route("PDCallback/putMessage", "Message", PUT_MESSAGE);
        route("FGService/addUnit", "AddUnitRequest", ADD_UNIT);
        dataDir = initialDataDir;
        dataDirText = initialDataDirText;
        loadSupply();
    }

    private void route(String path, String requestElement, int service) {
        routes.put("/services/" + path, new Route(requestElement, service));
    }

    boolean knows(String path) {
        return routes.containsKey(path);
    }

    Path dataDir() {
        return dataDir;
    }

    /** What the supply of the data directory holds, or why there is none. */
    String supplyStatus() {
        if (supply == null) return "no supply: " + supplyProblem.replace('\n', ' ');
        return supply.file().getFileName() + ": " + supply.controllers().size() + " controller(s), "
                + supply.centrals().size() + " central(s)";
    }

    /** Serves a request to a known path: body[0, length) in, the reply filled in. */
    void serve(String path, byte[] body, int length, Reply reply) throws Fault {
        reply.clear();
        // Run messages come every step for every controller; their usual form is scanned as it
        // stands, the one in a string without markup nearly so.
        if (path.equals(PUT_MESSAGE_PATH)) {
            if (scanPlainRunMessage(body, length)) {
                putMessage(run, reply);
                return;
            }
            String text = plainRunPayload(new String(body, 0, length, StandardCharsets.UTF_8));
            if (text != null) {
                run.parse(text);
                putMessage(run, reply);
                return;
            }
        }
        Route route = routes.get(path);
        if (parser == null) parser = Xml.newBuilder();
        Element root;
        try {
            root = Xml.parse(parser, body, length).getDocumentElement();
        } catch (SAXException e) {
            throw Fault.malformedRequest("the request is no well-formed XML: " + e.getMessage());
        } catch (java.io.IOException e) {
            throw Fault.malformedRequest("the request cannot be read: " + e.getMessage());
        }
        String name = Xml.localName(root);
        if (!name.equals(route.requestElement())) {
            throw Fault.malformedRequest("the service expects " + route.requestElement()
                    + ", not " + name);
        }
        switch (route.service()) {
            case GET_TASK_LIST -> reply.ok(getTaskList(root));
            case REMOVE_TASK -> reply.ok(removeTask(root));
            case SET_TASK -> reply.ok(setTask(root));
            case GET_OBJECT_LIST -> reply.ok(getObjectList(root));
            case EXECUTE_EXIT -> {
                reply.ok(executeExit(root));
                reply.exit = true;
            }
            case GET_DATA_DIR -> reply.ok(getDataDir(root));
            case SET_DATA_DIR -> reply.ok(setDataDir(root));
            case PUT_MESSAGE -> putMessage(root, reply);
            case ADD_UNIT -> reply.ok(addUnit(root));
            default -> throw new IllegalStateException("no service " + route.service());
        }
    }

    // ---- Data directory

    private void loadSupply() {
        try {
            supply = SupplyReader.read(dataDir);
            supplyProblem = null;
            Log.info("supply loaded from " + supply.file() + ": " + supply.controllers().size()
                    + " controller(s), " + supply.centrals().size() + " central(s)");
        } catch (SupplyReader.SupplyException e) {
            supply = null;
            supplyProblem = e.getMessage();
            Log.error("supply of " + dataDir + " not usable: " + e.getMessage());
        }
    }

    private String getDataDir(Element request) {
        return response("GetDataDirResponse", "<Value>" + Xml.escape(dataDirText) + "</Value>");
    }

    private String setDataDir(Element request) throws Fault {
        Element value = Xml.child(request, "Value");
        if (value == null) throw Fault.malformedRequest("element Value is missing");
        String text = value.getTextContent();
        if (text.isBlank()) {
            throw new Fault(400, Fault.NO_DATA_DIRECTORY, "No data directory given",
                    "The element Value must name a directory.");
        }
        Path dir;
        try {
            dir = Paths.get(text).toAbsolutePath().normalize();
        } catch (java.nio.file.InvalidPathException e) {
            throw new Fault(500, Fault.NO_DATA_DIRECTORY, "Data directory not found",
                    "Not a valid path: " + text);
        }
        if (!Files.isDirectory(dir)) {
            throw new Fault(500, Fault.NO_DATA_DIRECTORY, "Data directory not found",
                    "No directory " + dir + "; the data directory stays " + dataDir);
        }
        dataDir = dir;
        dataDirText = text;
        Log.info("data directory " + dir);
        loadSupply();
        // The value is echoed escaped exactly as the coupling escapes it.
        return response("SetDataDirResponse", "<Value>" + Xml.escape(text) + "</Value><Supply>"
                + Xml.escape(supplyStatus()) + "</Supply>");
    }

    private Supply requireSupply() throws Fault {
        if (supply == null) {
            throw new Fault(500, Fault.NO_SUPPLY, "No supply data", supplyProblem);
        }
        return supply;
    }

    // ---- Tasks

    private String getTaskList(Element request) throws Fault {
        Element kennung = Xml.child(request, "StgKennung");
        Identity filter = kennung == null ? null : Identity.fromElement(kennung);
        boolean detail = "true".equalsIgnoreCase(Xml.childText(request, "Detail"));
        StringBuilder sb = new StringBuilder();
        for (Task t : tasks.values()) {
            if (filter != null && !filter.equals(t.identity())) continue;
            sb.append("<Task><ID>").append(t.id()).append("</ID><StgKennung>")
                    .append(t.identity().toXml()).append("</StgKennung><Typ>").append(t.kind())
                    .append("</Typ>");
            if (detail) {
                sb.append("<Callback><URL>").append(Xml.escape(t.callbackUrl()))
                        .append("</URL></Callback><Cycle><IntervallSec>").append(t.cycleSeconds())
                        .append("</IntervallSec></Cycle>");
                for (String type : t.messageTypes()) {
                    sb.append("<TaskElement><MessageType>").append(Xml.escape(type))
                            .append("</MessageType></TaskElement>");
                }
            }
            sb.append("</Task>");
        }
        return response("GetTaskListResponse", sb.toString());
    }

    private String removeTask(Element request) throws Fault {
        int id = Identity.requiredInt(request, "ID");
        Task t = tasks.remove(id);
        if (t != null) taskByNumber[id] = null;
        if (t == null) throw Fault.unknownTask(id);
        Log.info("task " + id + " of " + t.kind() + " " + t.identity() + " removed");
        return response("RemoveTaskResponse", "<ID>" + id + "</ID>");
    }

    private String setTask(Element request) throws Fault {
        int requestedId = Identity.optionalInt(request, "ID", 0);
        Element kennung = Xml.child(request, "StgKennung");
        if (kennung == null) throw Fault.malformedRequest("element StgKennung is missing");
        Identity id = Identity.fromElement(kennung);
        Element callback = Xml.child(request, "Callback");
        String url = callback == null ? "" : textOrEmpty(Xml.childText(callback, "URL"));
        Element cycle = Xml.child(request, "Cycle");
        int cycleSeconds = cycle == null ? 0 : Identity.optionalInt(cycle, "IntervallSec", 0);
        List<String> types = new ArrayList<>();
        for (Element e : Xml.children(request)) {
            if (Xml.localName(e).equals("TaskElement")) {
                types.add(textOrEmpty(Xml.childText(e, "MessageType")));
            }
        }
        if (requestedId != 0 && !tasks.containsKey(requestedId)) {
            throw Fault.unknownTask(requestedId);
        }

        Supply s = requireSupply();
        Controller c = s.controller(id);
        Central central = c == null ? s.central(id) : null;
        if (c == null && central == null) throw unknownUnit(id, s);
        int taskId = requestedId != 0 ? requestedId : nextTaskId++;
        String label = "task " + taskId;
        Task task;
        if (c != null) {
            label += " (controller " + id + ")";
            task = new Task(taskId, id, url, cycleSeconds, List.copyOf(types),
                    new ControllerUnit(c, label, new CentralLed(id)), null);
        } else {
            label += " (central " + id + ")";
            task = new Task(taskId, id, url, cycleSeconds, List.copyOf(types), null,
                    new CentralUnit(central, label));
        }
        tasks.put(taskId, task);
        if (taskId >= taskByNumber.length) {
            int n = Math.max(taskId + 1, taskByNumber.length * 2);
            taskByNumber = Arrays.copyOf(taskByNumber, n);
        }
        taskByNumber[taskId] = task;
        Log.info(label + " registered, message types " + String.join(", ", types));
        return response("SetTaskResponse", "<ID>" + taskId + "</ID>");
    }

    /** Asks, for one controller, whether a central with a task on this server leads it. */
    private final class CentralLed implements BooleanSupplier {
        private final Identity controller;

        CentralLed(Identity controller) {
            this.controller = controller;
        }

        @Override
        public boolean getAsBoolean() {
            return centralLeads(controller);
        }
    }

    /** Whether the controller's wishes come from a central that has a task on this server. */
    private boolean centralLeads(Identity controller) {
        if (supply == null) return false;
        Central central = supply.centralOf(controller);
        if (central == null) return false;
        for (Task t : tasks.values()) {
            if (t.central() != null && t.identity().equals(central.identity())) return true;
        }
        return false;
    }

    private static String textOrEmpty(String s) {
        return s == null ? "" : s;
    }

    private static Fault unknownUnit(Identity id, Supply s) {
        return new Fault(500, Fault.UNKNOWN_CONTROLLER, "Unknown controller " + id,
                "The supply " + s.file() + " has no controller or central with this identity.");
    }

    // ---- Object lists

    private String getObjectList(Element request) throws Fault {
        Element kennung = Xml.child(request, "StgKennung");
        if (kennung == null) throw Fault.malformedRequest("element StgKennung is missing");
        Identity id = Identity.fromElement(kennung);
        Supply s = requireSupply();
        StringBuilder sb = new StringBuilder(4096);
        Controller c = s.controller(id);
        if (c != null) {
            for (Supply.PartialNode o : c.partialNodes()) object(sb, o.number(), "Tk", o.name());
            for (Supply.SignalGroup o : c.signalGroups()) object(sb, o.number(), "Sgr", o.name());
            for (Supply.Detector o : c.detectors()) object(sb, o.number(), "Det", o.name());
            for (Supply.Plan o : c.plans()) object(sb, o.number(), "Spl", o.name());
            for (Supply.ApValue o : c.apValues()) object(sb, o.number(), "APWert", o.name());
            for (Supply.PhaseValue o : c.phaseValues()) object(sb, o.number(), "Pha", o.name());
            for (Supply.Modification o : c.modifications()) {
                object(sb, o.number(), "Modif", o.name());
            }
        } else {
            Central central = s.central(id);
            if (central == null) throw unknownUnit(id, s);
            int n = 0;
            for (Identity a : central.attached()) {
                sb.append("<Object><ID>").append(++n).append("</ID><Stg><ZNr>").append(a.znr())
                        .append("</ZNr><FNr>").append(a.fnr()).append("</FNr><RelKnoten>")
                        .append(a.relKnoten()).append("</RelKnoten></Stg></Object>");
            }
        }
        return response("ObjectListResponse", sb.toString());
    }

    private static void object(StringBuilder sb, int id, String kind, String name) {
        sb.append("<Object><ID>").append(id).append("</ID><").append(kind).append("><")
                .append(kind).append('>').append(Xml.escape(name)).append("</").append(kind)
                .append("></").append(kind).append("></Object>");
    }

    // ---- Units and run messages

    private String addUnit(Element request) throws Fault {
        int znr = Identity.requiredInt(request, "ZNr");
        int fnr = Identity.requiredInt(request, "FNr");
        String type = textOrEmpty(Xml.childText(request, "ControllerTyp"));
        if (!type.toLowerCase(Locale.ROOT).equals("zentrale")) {
            throw new Fault(500, Fault.UNSUPPORTED_UNIT, "Unsupported unit type \"" + type + "\"",
                    "Only the unit type zentrale can be added.");
        }
        Identity id = new Identity(znr, fnr, 0);
        Supply s = requireSupply();
        Central central = s.central(id);
        if (central == null) {
            throw new Fault(500, Fault.UNKNOWN_CENTRAL, "Unknown central " + id,
                    "The supply " + s.file() + " has no central with this identity.");
        }
        Log.info("central " + id + " (" + central.name() + ") added with "
                + central.attached().size() + " attached controller(s)");
        return response("AddUnitResponse", "<ZNr>" + znr + "</ZNr><FNr>" + fnr
                + "</FNr><Result>true</Result>");
    }

    private static final String PUT_MESSAGE_PATH = "/services/PDCallback/putMessage";
    private static final String PLAIN_RUN_PREFIX = "<Message xmlns=\"" + Xml.NS + "\"><Msg>";
    private static final String PLAIN_RUN_SUFFIX = "</Msg></Message>";
    private static final byte[] PLAIN_RUN_PREFIX_BYTES = Ascii.bytes(PLAIN_RUN_PREFIX);
    private static final byte[] PLAIN_RUN_SUFFIX_BYTES = Ascii.bytes(PLAIN_RUN_SUFFIX);
    private static final byte[] PUT_MESSAGE_OPEN =
            Ascii.bytes("<PutMessageResponse xmlns=\"" + Xml.NS + "\">");
    private static final byte[] PUT_MESSAGE_CLOSE = Ascii.bytes("</PutMessageResponse>");

    /**
     * Reads a run message written exactly as the coupling writes it, straight from the bytes:
     * no markup or entities in the payload, which is plain ASCII. False for anything else.
     */
    private boolean scanPlainRunMessage(byte[] body, int length) {
        int from = PLAIN_RUN_PREFIX_BYTES.length;
        int to = length - PLAIN_RUN_SUFFIX_BYTES.length;
        if (to < from || !Ascii.startsWith(body, 0, length, PLAIN_RUN_PREFIX_BYTES)
                || !Ascii.endsWith(body, 0, length, PLAIN_RUN_SUFFIX_BYTES)) {
            return false;
        }
        for (int i = from; i < to; i++) {
            byte c = body[i];
            if (c == '<' || c == '&' || c == ']') return false;
        }
        return run.scan(body, from, to);
    }

    /**
     * The payload of a run message written exactly as the coupling writes it, without markup or
     * entities in the payload; null for anything else, which then takes the full parser.
     */
    static String plainRunPayload(String s) {
        if (!s.startsWith(PLAIN_RUN_PREFIX) || !s.endsWith(PLAIN_RUN_SUFFIX)) return null;
        String text = s.substring(PLAIN_RUN_PREFIX.length(), s.length() - PLAIN_RUN_SUFFIX.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '<' || c == '&' || c == '\r' || c == ']') return null;
        }
        return text;
    }

    private void putMessage(Element request, Reply reply) throws Fault {
        Element msg = Xml.child(request, "Msg");
        if (msg == null) throw Fault.malformedRequest("element Msg is missing");
        run.parse(msg.getTextContent());
        putMessage(run, reply);
    }

    private void putMessage(RunMessage m, Reply reply) throws Fault {
        int id = m.task();
        Task t = id > 0 && id < taskByNumber.length ? taskByNumber[id] : null;
        if (t == null) throw Fault.unknownTask(m.task());
        ByteText out = reply.body;
        out.clear();
        out.append(PUT_MESSAGE_OPEN);
        if (t.controller() != null) {
            t.controller().step(m, out);
        } else {
            out.append(t.central().step(m));
        }
        out.append(PUT_MESSAGE_CLOSE);
        reply.status = 200;
    }

    private String executeExit(Element request) {
        Log.info("exit requested");
        return response("ExecuteExitResponse", "<Value>" + EXIT_TEXT + "</Value>");
    }

    /** One element in the service namespace; the content is already XML. */
    static String response(String name, String content) {
        return "<" + name + " xmlns=\"" + Xml.NS + "\">" + content + "</" + name + ">";
    }

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }
}
