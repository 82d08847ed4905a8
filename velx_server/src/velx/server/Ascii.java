package velx.server;

import java.nio.charset.StandardCharsets;

/** Comparisons of ASCII text in byte arrays, for the protocol's fixed words. */
final class Ascii {
    private Ascii() {}

    static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    /** Whether b[from, to) is exactly the word. */
    static boolean equals(byte[] b, int from, int to, byte[] word) {
        if (to - from != word.length) return false;
        for (int i = 0; i < word.length; i++) {
            if (b[from + i] != word[i]) return false;
        }
        return true;
    }

    /** Whether b[from, to) is the word, ASCII letters in any case; the word is in lower case. */
    static boolean equalsIgnoreCase(byte[] b, int from, int to, byte[] lowerWord) {
        if (to - from != lowerWord.length) return false;
        for (int i = 0; i < lowerWord.length; i++) {
            if (lower(b[from + i]) != lowerWord[i]) return false;
        }
        return true;
    }

    static byte lower(byte c) {
        return c >= 'A' && c <= 'Z' ? (byte) (c + ('a' - 'A')) : c;
    }

    /** Whether b[from, to) starts with the word. */
    static boolean startsWith(byte[] b, int from, int to, byte[] word) {
        return to - from >= word.length && equals(b, from, from + word.length, word);
    }

    /** Whether b[from, to) ends with the word. */
    static boolean endsWith(byte[] b, int from, int to, byte[] word) {
        return to - from >= word.length && equals(b, to - word.length, to, word);
    }
}
