// A private header of the debt area.
#pragma once
