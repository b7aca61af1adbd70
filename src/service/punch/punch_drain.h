// The draining of the punch queue: the queued punches posted to Skello oldest first.
#pragma once

class TAPIRegistry;
class TBS2_TemplateService_Service;

// Posts the queued punches oldest first. Stops, leaving the rest queued, when Skello gives no usable
// answer or a stop of the service is requested. A failure of the queue itself raises.
void DrainPunchQueue(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, bool debug);
