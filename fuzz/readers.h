// What the fuzzers do with a request once it is read: everything a handler
// may ask of it, through the readers the handlers use. None of it may
// crash, leak or misbehave, whatever the bytes.
#pragma once

#include "platform/body.h"
#include "platform/http.h"

namespace dremo::fuzz {

inline void read_like_a_handler(const Request& request) {
  (void)body_refusal(request);
  if (auto query = Query::parse(request.query, {"q", "status", "limit", "day"})) {
    (void)query->text("q");
    (void)query->integer("limit");
    (void)query->integer("limit", Query::Plus::Sign);
  }
  (void)path_id(request);
  (void)path_text(request, "file");
  // The array form of a body, as the payment and return routes take it.
  if (auto fields = Body::read_object_or_array(request, "ReturnBody", {"quantity", "reason", "excess"})) {
    (void)fields->opt_integer("quantity");
    (void)fields->text("reason");
    (void)fields->opt_text("excess");
  }
  auto body = Body::read(request);
  if (!body) return;
  // A record of every field type the routes read.
  FieldReader r(*body);
  (void)r.text("name");
  (void)r.integer("amount");
  (void)r.opt_text("note");
  (void)r.opt_integer("version");
  (void)r.opt_boolean("active");
  (void)r.text_or("device", "");
  (void)r.integer_or("quantity", 1);
  (void)r.boolean_or("all", false);
  (void)body->text_list("perms");
  (void)body->integer_list("ids");
  if (auto lines = body->record_list("lines")) {
    for (const auto& line : *lines) {
      (void)line.integer("item_id");
      (void)line.opt_integer("phone_id");
    }
  }
  if (auto nested = body->opt_value("new_customer")) (void)Body::of(*nested);
  (void)dump_json(body->json());
}

}  // namespace dremo::fuzz
