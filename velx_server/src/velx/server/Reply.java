package velx.server;

/**
 * The reply to one request: HTTP status and body; exit asks the server to stop once the reply is
 * sent. One per connection, reused for every request.
 */
final class Reply {
    int status;
    boolean exit;
    final ByteText body = new ByteText(4096);

    Reply clear() {
        status = 200;
        exit = false;
        body.clear();
        return this;
    }

    Reply ok(String text) {
        status = 200;
        body.clear();
        body.append(text);
        return this;
    }

    Reply fault(Fault f) {
        status = f.httpStatus;
        exit = false;
        body.clear();
        body.append(f.toXml());
        return this;
    }
}
