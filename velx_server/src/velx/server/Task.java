package velx.server;

import java.util.List;

/**
 * A registered task: a controller or a central that the coupling drives with run messages.
 * Exactly one of controller and central is set.
 */
record Task(int id, Identity identity, String callbackUrl, int cycleSeconds,
        List<String> messageTypes, ControllerUnit controller, CentralUnit central) {
    String kind() {
        return controller != null ? "controller" : "central";
    }
}
