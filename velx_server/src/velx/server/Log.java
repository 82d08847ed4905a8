package velx.server;

import java.util.Locale;

/** Protocol lines on standard output; the coupling redirects them into a log file. */
final class Log {
    enum Level {
        ERROR,
        INFO,
        DEBUG;

        static Level parse(String text) {
            return switch (text.trim().toLowerCase(Locale.ROOT)) {
                case "error" -> ERROR;
                case "info" -> INFO;
                case "debug" -> DEBUG;
                default -> throw new IllegalArgumentException(
                        "velx.log must be error, info or debug, not \"" + text + "\"");
            };
        }
    }

    private static volatile Level level = Level.INFO;

    private Log() {}

    static void setLevel(Level newLevel) {
        level = newLevel;
    }

    static boolean infoEnabled() {
        return level != Level.ERROR;
    }

    static boolean debugEnabled() {
        return level == Level.DEBUG;
    }

    static void error(String message) {
        write("ERROR", message);
    }

    static void info(String message) {
        if (level != Level.ERROR) write("INFO ", message);
    }

    static void debug(String message) {
        if (level == Level.DEBUG) write("DEBUG", message);
    }

    private static synchronized void write(String tag, String message) {
        System.out.println(TimeText.local(System.currentTimeMillis()) + " " + tag + " " + message);
        System.out.flush();
    }
}
