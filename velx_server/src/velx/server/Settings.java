package velx.server;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * How a server run is set up, from Java system properties given before "-jar":
 * velx.port (default 9081, 0 = any free port), velx.bind (default 127.0.0.1),
 * velx.datadir (default: the working directory), velx.log (error, info or debug),
 * velx.readTimeoutMs, velx.idleTimeoutMs (0 = none) and velx.maxConnections.
 */
record Settings(int port, String bind, Path dataDir, String dataDirText, Log.Level logLevel,
        int readTimeoutMs, int idleTimeoutMs, int maxConnections) {
    static final int DEFAULT_PORT = 9081;
    static final String DEFAULT_BIND = "127.0.0.1";
    /**
     * A client's HTTP stack sends a request in one go; half a minute is ample even for the
     * largest body the server reads, and a stalled client loses its thread soon after.
     */
    static final int DEFAULT_READ_TIMEOUT_MS = 30_000;
    /**
     * The coupling keeps its connection over a whole simulation, which a user may pause for
     * minutes; closing an idle connection only costs the client a new one, and at the
     * connection limit the longest-idle one gives way anyway.
     */
    static final int DEFAULT_IDLE_TIMEOUT_MS = 600_000;
    static final int DEFAULT_MAX_CONNECTIONS = 256;

    static Settings fromSystemProperties() {
        int port = intProperty("velx.port", DEFAULT_PORT, 0, 65535);
        String bind = System.getProperty("velx.bind", DEFAULT_BIND).trim();
        if (bind.isEmpty()) bind = DEFAULT_BIND;

        String dirText = System.getProperty("velx.datadir");
        if (dirText == null || dirText.isBlank()) dirText = System.getProperty("user.dir");
        Path dir = Paths.get(dirText).toAbsolutePath().normalize();
        if (!Files.isDirectory(dir)) {
            throw new IllegalArgumentException("velx.datadir is not a directory: " + dirText);
        }
        Log.Level level = Log.Level.parse(System.getProperty("velx.log", "info"));
        int readTimeout = intProperty("velx.readTimeoutMs", DEFAULT_READ_TIMEOUT_MS, 0,
                Integer.MAX_VALUE);
        int idleTimeout = intProperty("velx.idleTimeoutMs", DEFAULT_IDLE_TIMEOUT_MS, 0,
                Integer.MAX_VALUE);
        int maxConnections = intProperty("velx.maxConnections", DEFAULT_MAX_CONNECTIONS, 1,
                Integer.MAX_VALUE);
        return new Settings(port, bind, dir, dirText, level, readTimeout, idleTimeout,
                maxConnections);
    }

    /** A whole number in [min, max]; the default when the property is not set or blank. */
    private static int intProperty(String name, int defaultValue, int min, int max) {
        String text = System.getProperty(name);
        if (text == null || text.isBlank()) return defaultValue;
        int value;
        try {
            value = Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException(name + " is not a number: " + text);
        }
        if (value < min || value > max) {
            throw new IllegalArgumentException(name + " is out of range: " + text);
        }
        return value;
    }
}
