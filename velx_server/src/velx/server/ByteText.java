package velx.server;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * A growable byte buffer that replies are written into as UTF-8. One per connection, cleared and
 * reused for every reply, so that a run step allocates nothing for its answer.
 */
final class ByteText {
    private byte[] data;
    private int length;

    ByteText(int capacity) {
        data = new byte[Math.max(16, capacity)];
    }

    byte[] data() {
        return data;
    }

    int length() {
        return length;
    }

    void clear() {
        length = 0;
    }

    private void reserve(int more) {
        if (length + more > data.length) {
            data = Arrays.copyOf(data, Math.max(data.length * 2, length + more));
        }
    }

    /** An ASCII character. */
    ByteText append(char c) {
        reserve(1);
        data[length++] = (byte) c;
        return this;
    }

    ByteText append(byte[] bytes) {
        return append(bytes, 0, bytes.length);
    }

    ByteText append(byte[] bytes, int from, int count) {
        reserve(count);
        System.arraycopy(bytes, from, data, length, count);
        length += count;
        return this;
    }

    /** Text as UTF-8. */
    ByteText append(String s) {
        int n = s.length();
        reserve(n);
        for (int i = 0; i < n; i++) {
            char c = s.charAt(i);
            if (c >= 0x80) return append(s.substring(i).getBytes(StandardCharsets.UTF_8));
            data[length++] = (byte) c;
        }
        return this;
    }

    ByteText append(long value) {
        if (value == Long.MIN_VALUE) return append(Long.toString(value));
        reserve(40);
        byte[] d = data;
        if (value < 0) {
            d[length++] = '-';
            value = -value;
        }
        // Digits from the end of a scratch area, then moved into place: one loop only.
        int end = length + 20;
        int pos = end;
        do {
            d[--pos] = (byte) ('0' + value % 10);
            value /= 10;
        } while (value != 0);
        int n = end - pos;
        System.arraycopy(d, pos, d, length, n);
        length += n;
        return this;
    }

    @Override
    public String toString() {
        return new String(data, 0, length, StandardCharsets.UTF_8);
    }
}
