package velx.server;

import java.util.TimeZone;

/**
 * Time stamps as text, written out by hand: the formatters of java.time cost the server's start
 * a noticeable part of its CPU time.
 */
final class TimeText {
    private static final String[] DAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    private static final String[] MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
        "Aug", "Sep", "Oct", "Nov", "Dec"};

    private TimeText() {}

    /** yyyy-MM-dd HH:mm:ss.SSS in the local time zone. */
    static String local(long millis) {
        long t = millis + TimeZone.getDefault().getOffset(millis);
        long day = Math.floorDiv(t, 86_400_000L);
        int ms = (int) Math.floorMod(t, 86_400_000L);
        int[] ymd = civil(day);
        StringBuilder sb = new StringBuilder(23);
        pad(sb, ymd[0], 4).append('-');
        pad(sb, ymd[1], 2).append('-');
        pad(sb, ymd[2], 2).append(' ');
        time(sb, ms / 1000).append('.');
        return pad(sb, ms % 1000, 3).toString();
    }

    /** The HTTP date of a second since 1970: EEE, dd MMM yyyy HH:mm:ss GMT. */
    static String http(long second) {
        long day = Math.floorDiv(second, 86_400L);
        int[] ymd = civil(day);
        StringBuilder sb = new StringBuilder(29);
        sb.append(DAYS[(int) Math.floorMod(day + 4, 7L)]).append(", ");
        pad(sb, ymd[2], 2).append(' ').append(MONTHS[ymd[1] - 1]).append(' ');
        pad(sb, ymd[0], 4).append(' ');
        return time(sb, (int) Math.floorMod(second, 86_400L)).append(" GMT").toString();
    }

    /** Year, month and day of a day since 1970 (proleptic Gregorian calendar). */
    private static int[] civil(long day) {
        long z = day + 719_468;
        long era = Math.floorDiv(z, 146_097L);
        long doe = z - era * 146_097;
        long yoe = (doe - doe / 1460 + doe / 36_524 - doe / 146_096) / 365;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long mp = (5 * doy + 2) / 153;
        int d = (int) (doy - (153 * mp + 2) / 5 + 1);
        int m = (int) (mp < 10 ? mp + 3 : mp - 9);
        long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        return new int[] {(int) y, m, d};
    }

    private static StringBuilder time(StringBuilder sb, int secondOfDay) {
        pad(sb, secondOfDay / 3600, 2).append(':');
        pad(sb, secondOfDay / 60 % 60, 2).append(':');
        return pad(sb, secondOfDay % 60, 2);
    }

    private static StringBuilder pad(StringBuilder sb, int value, int width) {
        String digits = Integer.toString(value);
        for (int i = digits.length(); i < width; i++) sb.append('0');
        return sb.append(digits);
    }
}
