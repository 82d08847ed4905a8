package velx.server;

import org.w3c.dom.Element;

/** A unit's identity on the server: central number, field-device number and relative node. */
record Identity(int znr, int fnr, int relKnoten) {
    Identity {
        if (relKnoten < 1) relKnoten = 0;
    }

    /**
     * Reads the children ZNr, FNr and Relknoten (or RelKnoten) of an identity element; a missing
     * relative node means none.
     */
    static Identity fromElement(Element e) throws Fault {
        return new Identity(
                requiredInt(e, "ZNr"), requiredInt(e, "FNr"), optionalInt(e, "Relknoten", 0));
    }

    static int requiredInt(Element parent, String name) throws Fault {
        String text = Xml.childText(parent, name);
        if (text == null) {
            throw Fault.malformedRequest("element " + name + " is missing in "
                    + Xml.localName(parent));
        }
        return parseInt(text, name);
    }

    static int optionalInt(Element parent, String name, int fallback) throws Fault {
        String text = Xml.childText(parent, name);
        return text == null || text.isEmpty() ? fallback : parseInt(text, name);
    }

    private static int parseInt(String text, String name) throws Fault {
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            throw Fault.malformedRequest(name + " is not a number: " + text);
        }
    }

    /** The identity as the coupling writes it inside StgKennung. */
    String toXml() {
        return "<ZNr>" + znr + "</ZNr><FNr>" + fnr + "</FNr>"
                + (relKnoten >= 1 ? "<Relknoten>" + relKnoten + "</Relknoten>" : "");
    }

    // Written out: the generated ones are linked at run time, which costs the start CPU time.
    @Override
    public boolean equals(Object o) {
        return o instanceof Identity i && i.znr == znr && i.fnr == fnr && i.relKnoten == relKnoten;
    }

    @Override
    public int hashCode() {
        return (znr * 31 + fnr) * 31 + relKnoten;
    }

    @Override
    public String toString() {
        return "ZNr " + znr + " FNr " + fnr + (relKnoten >= 1 ? " RelKnoten " + relKnoten : "");
    }
}
