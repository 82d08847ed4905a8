// Task registration and object lists of a controller on the VELX server.
#include "StgMavoDM.h"

#include "server_client/RequestSupport.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

namespace {

using server_client_detail::CurrentErrorMessage;
using server_client_detail::DurationText;
using server_client_detail::EHttpStatusError;

// The set-task template holds exactly one "%s" for the controller identity.
std::string FillTemplate(const std::string& ATemplate, const std::string& AValue) {
    // Only the first "%s" is replaced, and the text is searched once, so a value that itself holds
    // "%s" stays as it is; a template without "%s" is sent unchanged, for example "<T>%s</T>" with
    // "abc" gives "<T>abc</T>".
    std::string text = ATemplate;
    const std::size_t pos = text.find("%s");
    if (pos != std::string::npos) text.replace(pos, 2, AValue);
    return text;
}

// CurrentErrorMessage rethrows the exception being handled, so this may only be called inside a
// catch block, as every caller below does.
std::string DataRequestError() {
    return support::Tr("Fehler bei der Datenanforderung") + ": " + CurrentErrorMessage();
}

} // namespace

// Runs three requests in order: fetch the controller's task list, remove every listed task that
// has an ID, then post the filled set-task message. Failures of the first two steps are only
// logged and the set-task request is still sent. The result is the set-task reply body, empty when
// there is no HTTP object or the post throws before a reply arrives.
std::string TDMStgMavo::RecieveTaskDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                         int32_t AFNr, int32_t ARelKnoten,
                                         const std::string& AMsgSetTask) {
    std::string result;
    // Without an HTTP object no request is sent at all.
    if (!FXMLHTTP) return result;
    const std::string kennung = StgKennung(AZNr, AFNr, ARelKnoten);

    std::string taskList;
    try {
        const std::string request = RequestText(
            "GetTaskListRequest", "<Detail>false</Detail><StgKennung>" + kennung + "</StgKennung>");
        LogText(lltDebug, "GetTaskList-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/getTaskList"), request);
        LogText(lltDebug, DurationText(start));
        // A failing status goes to the catch below, which logs it together with the reply body.
        if (response.Status != 200) throw EHttpStatusError(response.Body);
        taskList = std::move(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
        // An empty list skips the removal step below.
        taskList.clear();
    }

    // Old tasks of this controller go first, so that it holds exactly one afterwards.
    if (!taskList.empty()) {
        try {
            XMLDoc.LoadFromXML(taskList);
            // Each child element of the root is one task; a parse error throws and skips every
            // removal, caught at the outer handler. Children without an ID element are passed
            // over.
            for (pugi::xml_node task : XMLDoc.DocumentElement().children()) {
                const pugi::xml_node id = ChildByName(task, "ID");
                if (!id) continue;
                // A failed removal is logged and the loop goes on with the next task; the status
                // of a removal reply is not checked.
                try {
                    // The number comes from outside: escaped, it cannot change the request.
                    const std::string request = RequestText(
                        "RemoveTaskRequest", "<ID>" + EscapeXML(NodeText(id)) + "</ID>");
                    LogText(lltDebug, "RemoveTask-Request: " + support::JoinLines(request));
                    FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/removeTask"), request);
                } catch (...) {
                    LogText(lltError, DataRequestError());
                }
            }
        } catch (...) {
            LogText(lltError,
                    support::Tr("Fehler beim Empfangen der Daten") + ": " + CurrentErrorMessage());
        }
    }

    try {
        // The controller identity goes into the caller's template in place of its "%s".
        const std::string request = FillTemplate(AMsgSetTask, kennung);
        LogText(lltDebug, "SetTask-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/setTask"), request);
        LogText(lltDebug, DurationText(start));
        // The caller judges the reply's content, so it gets it even with a failure status.
        result = response.Body;
        // Thrown after the body was stored, so the caller still gets the reply when the status is
        // not 200.
        if (response.Status != 200) throw EHttpStatusError(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
    }
    return result;
}

std::string TDMStgMavo::RecieveInitDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                         int32_t AFNr, int32_t ARelKnoten) {
    // Returns empty on a missing HTTP object, a status other than 200 or any exception;
    // GetSgrsFromMavo takes an empty text to mean that there is no list.
    if (!FXMLHTTP) return {};
    try {
        const std::string request =
            RequestText("ObjectListRequest",
                        "<StgKennung>" + StgKennung(AZNr, AFNr, ARelKnoten) + "</StgKennung>");
        LogText(lltDebug, "Init-Request: " + support::JoinLines(request));
        const uint64_t start = platform::TickCountMs();
        THttpResponse response =
            FXMLHTTP->Post(ServiceUrl(AServer, APort, "PDService/getObjectList"), request);
        LogText(lltDebug, DurationText(start));
        if (response.Status != 200) throw EHttpStatusError(response.Body);
        return std::move(response.Body);
    } catch (...) {
        LogText(lltError, DataRequestError());
        return {};
    }
}

// Reads the controller's object list and keeps each object that has an Sgr child as a signal
// group: its number from the object's ID text, its name from the Sgr element nested in that Sgr.
// Objects without Sgr are skipped; an empty reply, an XML error or an incomplete or non-numeric
// group gives null.
std::unique_ptr<TMavoElementList> TDMStgMavo::GetSgrsFromMavo(const std::string& AServer,
                                                              int32_t APort, int32_t AZNr,
                                                              int32_t AFNr, int32_t ARelKnoten) {
    const std::string objectList = RecieveInitDaten(AServer, APort, AZNr, AFNr, ARelKnoten);
    if (objectList.empty()) return nullptr;
    try {
        auto list = std::make_unique<TMavoElementList>();
        XMLDoc.LoadFromXML(objectList);
        for (pugi::xml_node object : XMLDoc.DocumentElement().children()) {
            const pugi::xml_node sgr = ChildByName(object, "Sgr");
            if (!sgr) continue;
            const pugi::xml_node id = ChildByName(object, "ID");
            const pugi::xml_node name = ChildByName(sgr, "Sgr");
            // An incomplete signal group makes the whole list unusable for an import.
            if (!id || !name) throw EXMLError("incomplete signal group");
            const std::optional<int64_t> nr = support::ParseInt64(NodeText(id));
            if (!nr) throw EXMLError("signal group number is not a number");
            list->AddObj(static_cast<uint32_t>(*nr), NodeText(name));
        }
        // The shared document is dropped on both paths, so it does not keep the reply after this
        // call.
        XMLDoc.Deactivate();
        return list;
    } catch (...) {
        // The caller only needs to know that there is no list.
        XMLDoc.Deactivate();
        return nullptr;
    }
}
