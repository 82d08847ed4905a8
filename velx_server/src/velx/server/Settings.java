package velx.server;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * How a server run is set up, from Java system properties given before "-jar":
 * velx.port (default 9081, 0 = any free port), velx.bind (default 127.0.0.1),
 * velx.datadir (default: the working directory) and velx.log (error, info or debug).
 */
record Settings(int port, String bind, Path dataDir, String dataDirText, Log.Level logLevel) {
    static final int DEFAULT_PORT = 9081;
    static final String DEFAULT_BIND = "127.0.0.1";

    static Settings fromSystemProperties() {
        int port = DEFAULT_PORT;
        String portText = System.getProperty("velx.port");
        if (portText != null && !portText.isBlank()) {
            try {
                port = Integer.parseInt(portText.trim());
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException("velx.port is not a number: " + portText);
            }
            if (port < 0 || port > 65535) {
                throw new IllegalArgumentException("velx.port is out of range: " + portText);
            }
        }
        String bind = System.getProperty("velx.bind", DEFAULT_BIND).trim();
        if (bind.isEmpty()) bind = DEFAULT_BIND;

        String dirText = System.getProperty("velx.datadir");
        if (dirText == null || dirText.isBlank()) dirText = System.getProperty("user.dir");
        Path dir = Paths.get(dirText).toAbsolutePath().normalize();
        if (!Files.isDirectory(dir)) {
            throw new IllegalArgumentException("velx.datadir is not a directory: " + dirText);
        }
        Log.Level level = Log.Level.parse(System.getProperty("velx.log", "info"));
        return new Settings(port, bind, dir, dirText, level);
    }
}
