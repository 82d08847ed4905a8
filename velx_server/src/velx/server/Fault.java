package velx.server;

/**
 * A request the server cannot serve. The client gets a fault document: a root whose children
 * are "faultcode", "faultstring" and "detail", the detail holding one element with the children
 * "No", "ShortMessage" and "Comment".
 */
final class Fault extends Exception {
    private static final long serialVersionUID = 1L;

    // Fault numbers, listed in the README.
    static final int MALFORMED_REQUEST = 1;
    static final int UNKNOWN_SERVICE = 2;
    static final int METHOD_NOT_ALLOWED = 3;
    static final int REQUEST_TOO_LARGE = 4;
    static final int UNKNOWN_CONTROLLER = 10;
    static final int NO_SUPPLY = 11;
    static final int NO_DATA_DIRECTORY = 12;
    static final int UNKNOWN_TASK = 20;
    static final int MALFORMED_MESSAGE = 21;
    static final int UNKNOWN_CENTRAL = 30;
    static final int UNSUPPORTED_UNIT = 31;
    static final int INTERNAL_ERROR = 99;

    final int httpStatus;
    final int number;
    final String shortMessage;
    final String comment;

    Fault(int httpStatus, int number, String shortMessage, String comment) {
        super(shortMessage + (comment.isEmpty() ? "" : ": " + comment));
        this.httpStatus = httpStatus;
        this.number = number;
        this.shortMessage = shortMessage;
        this.comment = comment;
    }

    static Fault malformedRequest(String comment) {
        return new Fault(400, MALFORMED_REQUEST, "Malformed request", comment);
    }

    static Fault malformedMessage(String comment) {
        return new Fault(500, MALFORMED_MESSAGE, "Malformed run message", comment);
    }

    static Fault unknownTask(long id) {
        return new Fault(500, UNKNOWN_TASK, "Unknown task " + id,
                "No task with this number is registered; register the unit with setTask first.");
    }

    String faultCode() {
        return httpStatus >= 500 ? "Server" : "Client";
    }

    String toXml() {
        return "<Fault xmlns=\"" + Xml.NS + "\"><faultcode>" + faultCode() + "</faultcode>"
                + "<faultstring>" + Xml.escape(shortMessage) + "</faultstring>"
                + "<detail><VelxFault><No>" + number + "</No><ShortMessage>"
                + Xml.escape(shortMessage) + "</ShortMessage><Comment>" + Xml.escape(comment)
                + "</Comment></VelxFault></detail></Fault>";
    }
}
