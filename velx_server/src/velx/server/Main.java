package velx.server;

import java.io.IOException;

/** Starts the VELX server; see the README for the properties it reads. */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        Settings settings;
        try {
            settings = Settings.fromSystemProperties();
        } catch (IllegalArgumentException e) {
            System.out.println("VELX server not started: " + e.getMessage());
            System.exit(2);
            return;
        }
        Log.setLevel(settings.logLevel());
        VelxServer server = new VelxServer(settings);
        try {
            server.start();
        } catch (IOException e) {
            Log.error("VELX server cannot listen on " + settings.bind() + ":" + settings.port()
                    + ": " + e.getMessage());
            System.exit(1);
        }
        server.acceptConnections();
    }
}
