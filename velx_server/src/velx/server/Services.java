package velx.server;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.xml.parsers.DocumentBuilder;
import org.w3c.dom.Element;
import org.xml.sax.SAXException;
import velx.server.Supply.Central;
import velx.server.Supply.Controller;

/**
 * The services of the server: request text in, reply text out. Not thread-safe; the HTTP layer
 * calls it from one thread.
 */
final class Services {
    /** A reply: HTTP status and body; exit asks the server to stop once the reply is sent. */
    record Reply(int status, String body, boolean exit) {
        static Reply ok(String body) {
            return new Reply(200, body, false);
        }

        static Reply fault(Fault f) {
            return new Reply(f.httpStatus, f.toXml(), false);
        }
    }

    static final String EXIT_TEXT = "Exit Server now!";

    private interface Service {
        Reply serve(Element request) throws Fault;
    }

    private record Route(String requestElement, Service service) {}

    private final Map<String, Route> routes = new LinkedHashMap<>();
    private final DocumentBuilder parser = Xml.newBuilder();
    private final Map<Integer, Task> tasks = new LinkedHashMap<>();
    private int nextTaskId = 1;

    private Path dataDir;
    private String dataDirText;
    private Supply supply;
    private String supplyProblem;

    Services(Path initialDataDir, String initialDataDirText) {
        route("PDService/getTaskList", "GetTaskListRequest", this::getTaskList);
        route("PDService/removeTask", "RemoveTaskRequest", this::removeTask);
        route("PDService/setTask", "SetTaskRequest", this::setTask);
        route("PDService/getObjectList", "ObjectListRequest", this::getObjectList);
        route("PDService/executeExit", "ExecuteExitRequest", this::executeExit);
        route("DDService/getDataDir", "GetDataDirRequest", this::getDataDir);
        route("DDService/setDataDir", "SetDataDirRequest", this::setDataDir);
        route("PDCallback/putMessage", "Message", this::putMessage);
        route("FGService/addUnit", "AddUnitRequest", this::addUnit);
        dataDir = initialDataDir;
        dataDirText = initialDataDirText;
        loadSupply();
    }

    private void route(String path, String requestElement, Service service) {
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

    /** Serves a request to a known path. */
    Reply serve(String path, byte[] body) throws Fault {
        // Run messages come every step for every controller; their usual form needs no parser.
        if (path.equals(PUT_MESSAGE_PATH)) {
            String text = plainRunPayload(body);
            if (text != null) return putMessageText(text);
        }
        Route route = routes.get(path);
        Element root;
        try {
            root = Xml.parse(parser, body).getDocumentElement();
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
        return route.service().serve(root);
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

    private Reply getDataDir(Element request) {
        return Reply.ok(response("GetDataDirResponse",
                "<Value>" + Xml.escape(dataDirText) + "</Value>"));
    }

    private Reply setDataDir(Element request) throws Fault {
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
        return Reply.ok(response("SetDataDirResponse", "<Value>" + Xml.escape(text)
                + "</Value><Supply>" + Xml.escape(supplyStatus()) + "</Supply>"));
    }

    private Supply requireSupply() throws Fault {
        if (supply == null) {
            throw new Fault(500, Fault.NO_SUPPLY, "No supply data", supplyProblem);
        }
        return supply;
    }

    // ---- Tasks

    private Reply getTaskList(Element request) throws Fault {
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
        return Reply.ok(response("GetTaskListResponse", sb.toString()));
    }

    private Reply removeTask(Element request) throws Fault {
        int id = Identity.requiredInt(request, "ID");
        Task t = tasks.remove(id);
        if (t == null) throw Fault.unknownTask(id);
        Log.info("task " + id + " of " + t.kind() + " " + t.identity() + " removed");
        return Reply.ok(response("RemoveTaskResponse", "<ID>" + id + "</ID>"));
    }

    private Reply setTask(Element request) throws Fault {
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
                    new ControllerUnit(c, label, () -> centralLeads(id)), null);
        } else {
            label += " (central " + id + ")";
            task = new Task(taskId, id, url, cycleSeconds, List.copyOf(types), null,
                    new CentralUnit(central, label));
        }
        tasks.put(taskId, task);
        Log.info(label + " registered, message types " + String.join(", ", types));
        return Reply.ok(response("SetTaskResponse", "<ID>" + taskId + "</ID>"));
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

    private Reply getObjectList(Element request) throws Fault {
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
        return Reply.ok(response("ObjectListResponse", sb.toString()));
    }

    private static void object(StringBuilder sb, int id, String kind, String name) {
        sb.append("<Object><ID>").append(id).append("</ID><").append(kind).append("><")
                .append(kind).append('>').append(Xml.escape(name)).append("</").append(kind)
                .append("></").append(kind).append("></Object>");
    }

    // ---- Units and run messages

    private Reply addUnit(Element request) throws Fault {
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
        return Reply.ok(response("AddUnitResponse", "<ZNr>" + znr + "</ZNr><FNr>" + fnr
                + "</FNr><Result>true</Result>"));
    }

    private static final String PUT_MESSAGE_PATH = "/services/PDCallback/putMessage";
    private static final String PLAIN_RUN_PREFIX = "<Message xmlns=\"" + Xml.NS + "\"><Msg>";
    private static final String PLAIN_RUN_SUFFIX = "</Msg></Message>";

    /**
     * The payload of a run message written exactly as the coupling writes it, without markup or
     * entities in the payload; null for anything else, which then takes the full parser.
     */
    static String plainRunPayload(byte[] body) {
        String s = new String(body, StandardCharsets.UTF_8);
        if (!s.startsWith(PLAIN_RUN_PREFIX) || !s.endsWith(PLAIN_RUN_SUFFIX)) return null;
        String text = s.substring(PLAIN_RUN_PREFIX.length(), s.length() - PLAIN_RUN_SUFFIX.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '<' || c == '&' || c == '\r' || c == ']') return null;
        }
        return text;
    }

    private Reply putMessage(Element request) throws Fault {
        Element msg = Xml.child(request, "Msg");
        if (msg == null) throw Fault.malformedRequest("element Msg is missing");
        return putMessageText(msg.getTextContent());
    }

    private Reply putMessageText(String text) throws Fault {
        RunMessage m = RunMessage.parse(text);
        Task t = tasks.get(m.task());
        if (t == null) throw Fault.unknownTask(m.task());
        String payload = t.controller() != null ? t.controller().step(m) : t.central().step(m);
        return Reply.ok(response("PutMessageResponse", payload));
    }

    private Reply executeExit(Element request) {
        Log.info("exit requested");
        return new Reply(200, response("ExecuteExitResponse", "<Value>" + EXIT_TEXT + "</Value>"),
                true);
    }

    /** One element in the service namespace; the content is already XML. */
    static String response(String name, String content) {
        return "<" + name + " xmlns=\"" + Xml.NS + "\">" + content + "</" + name + ">";
    }

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }
}
