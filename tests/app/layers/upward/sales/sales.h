// The sales area's public header.
#pragma once
