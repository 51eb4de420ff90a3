#pragma once

// Root of the noise fields: anything that answers a value per image position.
class NewField
{
public:
    virtual ~NewField() = default;
};
